// The read-aloud and dictation bars of a widget: opening one hides the other.

#include "platform/prompts.h"
#include "widgets/base/base_widget.h"
#include "widgets/voice/read_aloud_bar.h"
#include "widgets/voice/voice_dictation_bar.h"

#include <QVBoxLayout>
#include <exception>

// Each bar is built on first use, placed at the end of the content layout, and from then on only
// shown or hidden. read_aloud and start_dictation are toggles: each first silences and hides the
// other bar, then creates, shows, or stops and hides its own. Recognised speech goes from the
// dictation bar's signal through on_dictation_text to append_text_content.
ReadAloudBar* BaseWidget::read_aloud_bar() const {
    return read_aloud_bar_;
}

VoiceDictationBar* BaseWidget::dictation_bar() const {
    return dictation_bar_;
}

void BaseWidget::read_aloud() {
    if (dictation_bar_ && !dictation_bar_->isHidden()) {
        if (dictation_bar_->is_listening())
            dictation_bar_->stop_listening();
        dictation_bar_->hide();
    }
    // The QPointer turns null when the bar is destroyed, so a later call builds a new one instead
    // of touching a dead object.
    if (read_aloud_bar_) {
        if (read_aloud_bar_->isHidden()) {
            read_aloud_bar_->show();
        } else {
            if (read_aloud_bar_->is_reading())
                read_aloud_bar_->stop_reading();
            read_aloud_bar_->hide();
        }
        return;
    }
    // A constructor that throws leaves the pointer null, so the next call tries again.
    try {
        read_aloud_bar_ = new ReadAloudBar(this, content_area_);
        content_layout_->addWidget(read_aloud_bar_);
        read_aloud_bar_->show();
    } catch (const std::exception& e) {
        prompts().critical(this, QStringLiteral("Error"),
                           QStringLiteral("Error in read aloud:\n") + QString::fromUtf8(e.what()));
    }
}

void BaseWidget::start_dictation() {
    if (read_aloud_bar_ && !read_aloud_bar_->isHidden()) {
        if (read_aloud_bar_->is_reading())
            read_aloud_bar_->stop_reading();
        read_aloud_bar_->hide();
    }
    if (dictation_bar_) {
        if (dictation_bar_->isHidden()) {
            dictation_bar_->show();
        } else {
            if (dictation_bar_->is_listening())
                dictation_bar_->stop_listening();
            dictation_bar_->hide();
        }
        return;
    }
    try {
        dictation_bar_ = new VoiceDictationBar(this, content_area_);
        // Connected once, at creation: connecting on each toggle would append the same speech
        // several times. Overrides of the virtual slot are still reached.
        connect(dictation_bar_, &VoiceDictationBar::text_recognized, this,
                &BaseWidget::on_dictation_text);
        content_layout_->addWidget(dictation_bar_);
        dictation_bar_->show();
    } catch (const std::exception& e) {
        prompts().critical(this, QStringLiteral("Error"),
                           QStringLiteral("Error in voice dictation:\n") +
                               QString::fromUtf8(e.what()));
    }
}

void BaseWidget::stop_audio() {
    // Silences the reading but leaves the bar in view, unlike the toggle in read_aloud.
    if (read_aloud_bar_ && read_aloud_bar_->is_reading())
        read_aloud_bar_->stop_reading();
}

void BaseWidget::on_dictation_text(const QString& text) {
    append_text_content(text);
}
