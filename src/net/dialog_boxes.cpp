#include "net/dialog_boxes.h"

#include "platform/prompts.h"

namespace boxes {
namespace {

bool show(QWidget* parent, MessageBoxSpec::Icon icon, const QString& title, const QString& text,
          bool yes_no) {
    MessageBoxSpec spec;
    spec.icon = icon;
    spec.title = title;
    spec.text = text;
    spec.yes_no = yes_no;
    spec.plain_text = true;
    return prompts().message_box(parent, spec);
}

} // namespace

void information(QWidget* parent, const QString& title, const QString& text) {
    show(parent, MessageBoxSpec::Icon::information, title, text, false);
}
void warning(QWidget* parent, const QString& title, const QString& text) {
    show(parent, MessageBoxSpec::Icon::warning, title, text, false);
}
void critical(QWidget* parent, const QString& title, const QString& text) {
    show(parent, MessageBoxSpec::Icon::critical, title, text, false);
}
bool question(QWidget* parent, const QString& title, const QString& text) {
    return show(parent, MessageBoxSpec::Icon::question, title, text, true);
}

} // namespace boxes
