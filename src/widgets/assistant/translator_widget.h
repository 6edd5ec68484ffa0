#pragma once

#include "widgets/base/base_widget.h"

#include <QList>
#include <QPair>

class QComboBox;
class QPushButton;
class QTextEdit;
class QTimer;
struct HttpResponse;

// Translates a short text between nine languages through a translation service that answers
// in MyMemory's form ("responseData"/"translatedText", "responseStatus", "responseDetails").
class TranslatorWidget : public BaseWidget {
    Q_OBJECT
public:
    // The language names shown, in list order, with their codes.
    static const QList<QPair<QString, QString>>& languages();
    static QString code_of(const QString& name);

    TranslatorWidget(const QString& widget_id, const std::optional<Record>& data,
                     WidgetHost* main_app);

    Record get_widget_data() override;

    void translate_text();
    void swap_languages();
    void copy_translation();
    void clear_text();
    // What the result box shows for a finished request; true when it is a translation.
    static bool result_text(const HttpResponse& response, QString* text);

    // How long a request may take; tests shorten it.
    int request_timeout_ms = 10000;

    // --- parts offered to tests ---
    QTextEdit* source_edit() const { return source_; }
    QTextEdit* result_edit() const { return result_; }
    QComboBox* source_combo() const { return source_lang_; }
    QComboBox* target_combo() const { return target_lang_; }
    QPushButton* swap_button() const { return swap_btn_; }
    QPushButton* copy_button() const { return copy_btn_; }
    QPushButton* clear_button() const { return clear_btn_; }
    QPushButton* translate_button() const { return translate_btn_; }
    QTimer* copied_timer() const { return copied_timer_; }
    bool is_translating() const { return pending_ != 0; }

private:
    void setup_content();
    void save_now();
    void end_request();

    QTextEdit* source_ = nullptr;
    QTextEdit* result_ = nullptr;
    QComboBox* source_lang_ = nullptr;
    QComboBox* target_lang_ = nullptr;
    QPushButton* swap_btn_ = nullptr;
    QPushButton* copy_btn_ = nullptr;
    QPushButton* clear_btn_ = nullptr;
    QPushButton* translate_btn_ = nullptr;
    QTimer* copied_timer_ = nullptr;
    // The number of the request whose answer is awaited; 0 for none. Clear, swap and a new
    // request make older answers stale.
    quint64 pending_ = 0;
    quint64 last_request_ = 0;
};
