/*
 * Builds and runs the feedback form: a header with the running version and system, a scrolling
 * form bound field by field to a FeedbackDraft, a footer with the status message and Cancel and
 * Send, and a thanks page shown after sending. Every edit writes into draft_ and calls refresh,
 * which recomputes all visible state from the draft and the phase. send hands the draft to a
 * SubmitFunction. The default one runs FeedbackSubmitter on the global thread pool and queues the
 * outcome back to the application object, where finished moves the phase on. Colours follow the
 * palette and are reapplied on each palette change.
 */
#include "Murmur/FeedbackView.h"

#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedLayout>
#include <QThreadPool>
#include <QVBoxLayout>

#include <memory>
#include <stop_token>

#include "Murmur/FormWidgets.h"
#include "Murmur/Symbols.h"

namespace murmur {

namespace {

// `palette` with every colour its own: a widget given it takes nothing from elsewhere.
QPalette withEveryColourSet(const QPalette& palette) {
    // Setting each group and role's brush to itself marks every entry as explicitly set, so Qt no
    // longer resolves those entries from a parent or the application palette.
    QPalette set = palette;
    for (int group = 0; group < QPalette::NColorGroups; ++group) {
        for (int role = 0; role < QPalette::NColorRoles; ++role) {
            const auto g = static_cast<QPalette::ColorGroup>(group);
            const auto r = static_cast<QPalette::ColorRole>(role);
            set.setBrush(g, r, palette.brush(g, r));
        }
    }
    return set;
}

// An empty application version counts as unknown, which FeedbackEnvironment::make turns into "?".
std::optional<std::string> nonEmpty(const QString& text) {
    if (text.isEmpty()) return std::nullopt;
    return text.toStdString();
}

// Stopped when the application quits, so a submission still waiting for its answer does not hold
// the exit up for the rest of its time-out.
std::stop_token quittingToken() {
    // One stop source serves the whole process. It is connected to aboutToQuit once, by the first
    // call made while an application object exists. Calls before that still get a token of the
    // same source.
    static std::stop_source quitting;
    static bool connected = false;
    if (!connected && QCoreApplication::instance()) {
        connected = true;
        QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit,
                         [] { quitting.request_stop(); });
    }
    return quitting.get_token();
}

QString prominentButtonStyle(const QColor& accent) {
    // Pressed is the accent 20 percent darker. Disabled keeps the hue at 35 percent opacity, so it
    // must be written in the form with alpha.
    const QColor pressed = accent.darker(120);
    QColor disabled = accent;
    disabled.setAlphaF(0.35);
    return QStringLiteral(
               "QPushButton { background-color: %1; color: white; border: none; border-radius: 5px;"
               " padding: 4px 14px; min-width: 56px; }"
               "QPushButton:pressed { background-color: %2; }"
               "QPushButton:disabled { background-color: %3; color: rgba(255,255,255,0.55); }")
        .arg(accent.name(QColor::HexRgb), pressed.name(QColor::HexRgb), disabled.name(QColor::HexArgb));
}

}  // namespace

QColor toQColor(AccentColor color) {
    return QColor(color.red, color.green, color.blue);
}

AccentColor toAccentColor(const QColor& color) {
    // toRgb converts from any colour spec first, so a colour given as HSV still yields its red,
    // green and blue channels.
    const QColor rgb = color.toRgb();
    return AccentColor{static_cast<std::uint8_t>(rgb.red()), static_cast<std::uint8_t>(rgb.green()),
                       static_cast<std::uint8_t>(rgb.blue())};
}

FeedbackEnvironment currentFeedbackEnvironment() {
    std::optional<std::string> build;
    if (QCoreApplication* app = QCoreApplication::instance()) {
        // The build comes only from a string property named applicationBuild; a missing property
        // or one of another type leaves it unknown.
        const QVariant value = app->property("applicationBuild");
        if (value.typeId() == QMetaType::QString) build = value.toString().toStdString();
    }
    return FeedbackEnvironment::make(nonEmpty(QCoreApplication::applicationVersion()), build,
                                     readOsPrettyName());
}

SubmitFunction backgroundSubmitFunction(FeedbackConfig config, FeedbackEnvironment environment,
                                        FeedbackTransport transport) {
    // The submitter is shared between every task this function starts and stays alive while any
    // task still holds it, even after the form is gone.
    auto submitter = std::make_shared<const FeedbackSubmitter>(std::move(config), std::move(environment),
                                                               std::move(transport));
    return [submitter](FeedbackDraft draft, std::function<void(std::optional<FeedbackError>)> done) {
        // The token is taken on the calling thread before the task starts, so any connection to
        // aboutToQuit is made there rather than on a pool thread.
        const std::stop_token stop = quittingToken();
        // The task owns the submitter and the draft; `done` holds its form weakly (see the view).
        QThreadPool::globalInstance()->start(
            [submitter, draft = std::move(draft), done = std::move(done), stop]() mutable {
                // Blocks this pool thread until the transport answers, fails, times out or is
                // stopped by the quit token.
                std::optional<FeedbackError> outcome = submitter->submit(draft, stop);
                // The outcome is queued onto the application object, so done runs in its thread's
                // event loop. Once the application object is gone the outcome is dropped.
                if (QCoreApplication* app = QCoreApplication::instance()) {
                    QMetaObject::invokeMethod(
                        app, [done = std::move(done), outcome = std::move(outcome)] { done(outcome); },
                        Qt::QueuedConnection);
                }
            });
    };
}

FeedbackView::FeedbackView(FeedbackConfig config, FeedbackEnvironment environment,
                           std::function<void()> onClose, SubmitFunction submit, QWidget* parent)
    : QWidget(parent),
      config_(std::move(config)),
      environment_(std::move(environment)),
      onClose_(std::move(onClose)),
      submit_(submit ? std::move(submit) : backgroundSubmitFunction(config_, environment_, {})),
      accent_(toQColor(config_.accent)) {
    // The accent tints every control inside the form: selections, ticks, focus rings.
    QPalette tinted = palette();
    tinted.setColor(QPalette::Highlight, accent_);
    tinted.setColor(QPalette::Link, accent_);
    setPalette(tinted);

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    root->addWidget(makeHeader());
    // changeEvent uses divider_ as the sign that the widgets exist. Palette changes before that
    // point, such as the tint set above, do not reach applyColors.
    divider_ = new QWidget(this);
    divider_->setAttribute(Qt::WA_StyledBackground);
    divider_->setFixedHeight(1);
    root->addWidget(divider_);

    pages_ = new QStackedLayout;
    formPage_ = new QWidget(this);
    auto* formLayout = new QVBoxLayout(formPage_);
    formLayout->setContentsMargins(16, 16, 16, 16);
    formLayout->setSpacing(14);
    // The fields scroll when the window is shorter than the form; the footer with Send stays.
    auto* fields = new QScrollArea(formPage_);
    fields->setObjectName(QStringLiteral("fields"));
    fields->setFrameShape(QFrame::NoFrame);
    fields->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    fields->setWidgetResizable(true);
    fields->setWidget(makeForm());
    formLayout->addWidget(fields, 1);
    formLayout->addWidget(makeFooter());
    // The sent page is the second page of the stack; refresh picks pages by widget, not by index.
    sentPage_ = makeSentState();
    pages_->addWidget(formPage_);
    pages_->addWidget(sentPage_);
    root->addLayout(pages_, 1);

    // applyColors ends in refresh, which touches widgets from header, form, footer and sent page,
    // so it runs only after all of them are built.
    applyColors();
    title_->setFocus();
}

FeedbackView::~FeedbackView() = default;

QLabel* FeedbackView::caption(const QString& title, QWidget* parent) {
    auto* label = new QLabel(title, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(styledFont(TextStyle::caption));
    // Each caption is recorded so applyColors can recolour it whenever the palette changes.
    captions_.push_back(label);
    return label;
}

QWidget* FeedbackView::field(const QString& title, QWidget* control, QWidget* parent) {
    auto* box = new QWidget(parent);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    layout->addWidget(caption(title, box));
    layout->addWidget(control);
    return box;
}

void FeedbackView::applyColors() {
    for (QLabel* label : captions_) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, secondaryColor(this));
        label->setPalette(palette);
    }
    divider_->setStyleSheet(
        QStringLiteral("background-color: %1;").arg(quaternaryColor(this).name(QColor::HexArgb)));
    // The header text keeps its content and only takes the current secondary colour.
    environmentLabel_->setColor(secondaryColor(this));
    // A widget under a style sheet takes no colour from the widgets around it, only from the
    // application's palette: the box and its scroll bars (which the sheet leaves to the widget
    // style) are given every colour of the form's, its dark look and its accent.
    const QPalette form = withEveryColourSet(palette());
    body_->setPalette(form);
    // A style sheet replaces the frame, and with it the palette's fill: name both.
    body_->setStyleSheet(
        QStringLiteral("QPlainTextEdit { border: 1px solid %1; border-radius: 6px; padding: 2px;"
                       " background-color: %2; color: %3; }")
            .arg(quaternaryColor(this).name(QColor::HexArgb),
                 palette().color(QPalette::Base).name(QColor::HexArgb),
                 palette().color(QPalette::Text).name(QColor::HexArgb)));
    // The scroll bars get the full palette as well, since the style sheet on the text box leaves
    // them to the widget style.
    for (QScrollBar* bar : {body_->verticalScrollBar(), body_->horizontalScrollBar()})
        bar->setPalette(form);
    refresh();
}

void FeedbackView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange && divider_) applyColors();
}

QWidget* FeedbackView::makeHeader() {
    auto* header = new QWidget(this);
    auto* layout = new QHBoxLayout(header);
    layout->setContentsMargins(16, 16, 16, 16);
    auto* title = new QLabel(QStringLiteral("Send Feedback"), header);
    title->setTextFormat(Qt::PlainText);
    title->setFont(styledFont(TextStyle::headline));
    layout->addWidget(title);
    layout->addSpacing(12);
    environmentLabel_ = new ElidedLabel(1, header);
    environmentLabel_->setObjectName(QStringLiteral("environment"));
    environmentLabel_->setFont(styledFont(TextStyle::caption));
    environmentLabel_->setAlignment(Qt::AlignRight);
    // For example "v1.2.0 (42) · Debian GNU/Linux 12 (bookworm)"; unknown values appear as "?".
    environmentLabel_->setText(QStringLiteral("v") + QString::fromStdString(environment_.appVersionField()) +
                               QStringLiteral(" · ") + QString::fromStdString(environment_.osVersion));
    // The height is fixed at one line of the caption font, so a long system name cannot make the
    // header taller.
    environmentLabel_->setFixedHeight(QFontMetrics(environmentLabel_->font()).lineSpacing());
    layout->addWidget(environmentLabel_, 1);
    return header;
}

QLineEdit* FeedbackView::lineEdit(const char* name, const QString& placeholder,
                                  std::string FeedbackDraft::*text, QWidget* parent) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QString::fromLatin1(name));
    edit->setPlaceholderText(placeholder);
    // The member pointer lets one helper serve title, reporter and email. Each edit writes the
    // whole text into that draft field and then refreshes.
    connect(edit, &QLineEdit::textChanged, this, [this, text](const QString& value) {
        draft_.*text = value.toStdString();
        refresh();
    });
    return edit;
}

QWidget* FeedbackView::makeForm() {
    auto* form = new QWidget(this);
    auto* layout = new QVBoxLayout(form);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(14);

    std::vector<SegmentedPicker::Segment> segments;
    for (const FeedbackType type : kAllFeedbackTypes) {
        // The icons follow the order of kAllFeedbackTypes: bug, feature, question.
        const Symbol icon = type == FeedbackType::bug       ? Symbol::ant
                            : type == FeedbackType::feature ? Symbol::lightbulb
                                                            : Symbol::questionmarkCircle;
        segments.push_back(
            {QString::fromUtf8(label(type).data(), static_cast<int>(label(type).size())), icon});
    }
    typePicker_ = new SegmentedPicker(std::move(segments), form);
    typePicker_->setObjectName(QStringLiteral("type"));
    typePicker_->setAccessibleName(QStringLiteral("Type"));
    connect(typePicker_, &SegmentedPicker::currentIndexChanged, this, [this](int index) {
        // The picker's index is a position in kAllFeedbackTypes, because the segments were added
        // in that order.
        draft_.type = kAllFeedbackTypes[static_cast<size_t>(index)];
        refresh();
    });
    layout->addWidget(typePicker_);

    title_ = lineEdit("title", QStringLiteral("A short summary"), &FeedbackDraft::title, form);
    layout->addWidget(field(QStringLiteral("Title"), title_, form));

    body_ = new QPlainTextEdit(form);
    body_->setObjectName(QStringLiteral("body"));
    // Tab moves focus instead of inserting a tab, so the keyboard can leave the description.
    body_->setTabChangesFocus(true);
    body_->setMinimumHeight(130);
    body_->setFont(styledFont(TextStyle::body));
    body_->setFrameShape(QFrame::NoFrame);
    connect(body_, &QPlainTextEdit::textChanged, this, [this] {
        draft_.body = body_->toPlainText().toStdString();
        refresh();
    });
    layout->addWidget(field(QStringLiteral("Description"), body_, form), 1);

    auto* people = new QHBoxLayout;
    people->setSpacing(10);
    reporter_ = lineEdit("reporter", QStringLiteral("Anonymous"), &FeedbackDraft::reporter, form);
    email_ = lineEdit("email", QStringLiteral("so I can reply"), &FeedbackDraft::email, form);
    people->addWidget(field(QStringLiteral("Name (optional)"), reporter_, form));
    people->addWidget(field(QStringLiteral("Email (optional)"), email_, form));
    layout->addLayout(people);

    // Without a log provider no checkbox is made, so the draft's attachLog and attachedLog are
    // never set from here.
    if (config_.logProvider) {
        attachLog_ = new QCheckBox(QStringLiteral("Attach recent diagnostic log"), form);
        attachLog_->setObjectName(QStringLiteral("attachLog"));
        // The log is captured once, when the box is ticked, so what is sent is what was there then.
        connect(attachLog_, &QCheckBox::toggled, this, [this](bool on) {
            draft_.attachLog = on;
            // Unticking drops the captured log, so ticking again captures a fresh one.
            draft_.attachedLog = on ? config_.logProvider() : std::nullopt;
            refresh();
        });
        layout->addWidget(attachLog_);
    }

    consent_ = new QCheckBox(QStringLiteral("This may be listed publicly on the feedback board."), form);
    consent_->setObjectName(QStringLiteral("consent"));
    consent_->setFont(styledFont(TextStyle::callout));
    connect(consent_, &QCheckBox::toggled, this, [this](bool on) {
        draft_.consent = on;
        refresh();
    });
    // The frame wraps the consent box and is highlighted by refresh whenever consentHint holds.
    consentFrame_ = new ConsentFrame(consent_, accent_, form);
    consentFrame_->setObjectName(QStringLiteral("consentFrame"));
    layout->addWidget(consentFrame_);
    return form;
}

QWidget* FeedbackView::makeFooter() {
    auto* footer = new QWidget(this);
    auto* layout = new QHBoxLayout(footer);
    layout->setContentsMargins(0, 0, 0, 0);
    messageIcon_ = new QLabel(footer);
    messageIcon_->setFixedSize(14, 14);
    message_ = new ElidedLabel(2, footer);
    message_->setObjectName(QStringLiteral("message"));
    message_->setFont(styledFont(TextStyle::caption));
    // The message area is fixed at two lines, so messages of different lengths do not move the
    // buttons.
    message_->setFixedHeight(2 * QFontMetrics(message_->font()).lineSpacing());
    layout->addWidget(messageIcon_, 0, Qt::AlignVCenter);
    layout->addWidget(message_, 1);

    cancel_ = new QPushButton(QStringLiteral("Cancel"), footer);
    cancel_->setObjectName(QStringLiteral("cancel"));
    // No button acts as the default: keyPressEvent handles Return itself and sends or closes
    // depending on the phase.
    cancel_->setAutoDefault(false);
    connect(cancel_, &QPushButton::clicked, this, [this] { close(); });
    layout->addWidget(cancel_);

    send_ = new QPushButton(QStringLiteral("Send"), footer);
    send_->setObjectName(QStringLiteral("send"));
    send_->setAutoDefault(false);
    send_->setStyleSheet(prominentButtonStyle(accent_));
    connect(send_, &QPushButton::clicked, this, [this] { send(); });
    layout->addWidget(send_);
    return footer;
}

QWidget* FeedbackView::makeSentState() {
    auto* page = new QWidget(this);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(14);
    layout->addStretch(1);
    auto* check = new QLabel(page);
    check->setPixmap(symbolPixmap(Symbol::checkmarkCircleFill, 44, accent_, devicePixelRatioF()));
    check->setAlignment(Qt::AlignCenter);
    check->setObjectName(QStringLiteral("checkmark"));
    layout->addWidget(check);
    sentText_ = new QLabel(page);
    sentText_->setObjectName(QStringLiteral("sentText"));
    sentText_->setTextFormat(Qt::PlainText);
    sentText_->setFont(styledFont(TextStyle::title3));
    sentText_->setAlignment(Qt::AlignCenter);
    sentText_->setWordWrap(true);
    layout->addWidget(sentText_);
    done_ = new QPushButton(QStringLiteral("Done"), page);
    done_->setObjectName(QStringLiteral("done"));
    done_->setAutoDefault(false);
    done_->setStyleSheet(prominentButtonStyle(accent_));
    connect(done_, &QPushButton::clicked, this, [this] { close(); });
    layout->addWidget(done_, 0, Qt::AlignHCenter);
    layout->addStretch(1);
    return page;
}

// True when the draft lacks consent and a copy with consent ticked would be valid. refresh then
// highlights the consent frame and tints the footer message with the accent.
bool FeedbackView::consentHint() const {
    if (draft_.consent) return false;
    FeedbackDraft consenting = draft_;
    consenting.consent = true;
    return consenting.isValid();
}

QString FeedbackView::footerMessage() const {
    // A failure's text stays in the footer until the next send clears it, ahead of any validation
    // message.
    if (phase_ == Phase::failed) return failureText_;
    if (const auto error = draft_.validationError()) return QString::fromStdString(*error);
    return {};
}

void FeedbackView::refresh() {
    const bool hint = consentHint();
    consentFrame_->setHighlighted(hint);

    const QString text = footerMessage();
    message_->setText(text);
    if (phase_ == Phase::failed) {
        const QColor red = systemRed(this);
        message_->setColor(red);
        messageIcon_->setPixmap(symbolPixmap(Symbol::exclamationmarkTriangle, 14, red, devicePixelRatioF()));
    } else if (!text.isEmpty()) {
        // A message is accent-coloured when ticking consent would make the draft valid, and grey
        // otherwise.
        const QColor color = hint ? accent_ : secondaryColor(this);
        message_->setColor(color);
        messageIcon_->setPixmap(
            symbolPixmap(Symbol::exclamationmarkCircleFill, 14, color, devicePixelRatioF()));
    } else {
        messageIcon_->clear();
    }
    // The icon is hidden whenever there is no message, so it leaves no empty mark in the footer.
    messageIcon_->setVisible(!text.isEmpty());

    send_->setText(phase_ == Phase::sending ? QStringLiteral("Sending…") : QStringLiteral("Send"));
    // Send is disabled while a request runs and while the draft is invalid, matching the checks at
    // the top of send.
    send_->setEnabled(phase_ != Phase::sending && draft_.isValid());

    const QString typeName =
        QString::fromUtf8(label(draft_.type).data(), static_cast<int>(label(draft_.type).size()));
    // The label is lowered: "Feature request" gives "Thanks — your feature request was sent.".
    sentText_->setText(QStringLiteral("Thanks — your ") + typeName.toLower() + QStringLiteral(" was sent."));
    pages_->setCurrentWidget(phase_ == Phase::sent ? sentPage_ : formPage_);
}

void FeedbackView::send() {
    // Return also reaches send, so presses during a request, after success or on an invalid draft
    // are ignored here.
    if (phase_ == Phase::sending || phase_ == Phase::sent || !draft_.isValid()) return;
    phase_ = Phase::sending;
    // Clearing the old failure lets the footer fall back to validation messages, which are empty
    // for a valid draft.
    failureText_.clear();
    refresh();
    // The outcome may arrive after the form has closed; then it has nothing left to show.
    submit_(draft_, [self = QPointer<FeedbackView>(this)](std::optional<FeedbackError> error) {
        if (self) self->finished(std::move(error));
    });
}

void FeedbackView::finished(std::optional<FeedbackError> error) {
    if (error) {
        // A failure keeps the form and its draft, so the user can send again; leaving the sending
        // phase re-enables Send.
        phase_ = Phase::failed;
        failureText_ = QString::fromStdString(error->message);
    } else {
        phase_ = Phase::sent;
    }
    refresh();
    // After success the focus moves to Done, which sits on the sent page.
    if (phase_ == Phase::sent) done_->setFocus();
}

void FeedbackView::close() {
    // With a presenter the callback closes the enclosing window; a view used without one closes
    // its own top-level window.
    if (onClose_) {
        onClose_();
    } else if (QWidget* top = window()) {
        top->close();
    }
}

void FeedbackView::keyPressEvent(QKeyEvent* event) {
    // The keypad modifier is ignored, so Enter on the numeric keypad counts as a plain press.
    const bool plain = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    if (plain && event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    // After success Return closes the form; in any other phase it tries to send, which send itself
    // refuses when not allowed.
    if (plain && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        if (phase_ == Phase::sent) {
            close();
        } else {
            send();
        }
        return;
    }
    // Every other key goes on to the base class.
    QWidget::keyPressEvent(event);
}

}  // namespace murmur
