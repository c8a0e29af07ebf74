#pragma once

#include "Murmur/FeedbackDraft.h"
#include "Murmur/FeedbackSubmission.h"

namespace murmur::samples {

// The environment line and a filled-in draft that the submission tests send: a feature request
// with an ampersand in its title and a name outside ASCII, so the form encoding shows.
inline FeedbackEnvironment environment() {
    return FeedbackEnvironment{"1.2.0", "42", "Debian GNU/Linux 12 (bookworm)"};
}

inline FeedbackDraft featureDraft() {
    FeedbackDraft draft;
    draft.type = FeedbackType::feature;
    draft.title = "Dark & light";
    draft.body = "Please";
    draft.reporter = "Zoé";
    draft.email = "zoe@example.org";
    draft.consent = true;
    return draft;
}

}  // namespace murmur::samples
