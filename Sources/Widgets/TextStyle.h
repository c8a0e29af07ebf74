#pragma once

namespace meterlark::widgets {

// The names of the text styles our windows draw with, largest first. The panel and the feedback
// form size them on scales of their own (the panel keeps fixed ratios to the desktop's font, the
// form scales its base font), and each sizes only the styles it uses.
enum class TextStyle { title2, title3, headline, body, callout, subheadline, caption, caption2, tip };

}  // namespace meterlark::widgets
