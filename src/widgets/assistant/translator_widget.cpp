/*
 * Translates typed text through a web service and shows the result. translate_text builds a GET
 * address from the settings, the text and the language pair, and result_text turns the response
 * into a translation or an error text for result_. pending_ holds the id of the request whose
 * answer is wanted, with 0 for none: swapping, clearing or a newer request changes it, so a late
 * answer finds another value and is ignored. The constructor restores the fields from the record
 * before it connects the typing signal, and save_now writes them back through the host.
 */
#include "widgets/assistant/translator_widget.h"

#include "foundation/service_settings.h"
#include "platform/http_client.h"
#include "widgets/base/widget_host.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPushButton>
#include <QScreen>
#include <QTextEdit>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

namespace {

// Used by both setup_content and the copied_timer_ handler, so the button returns to exactly its
// first label.
const char* const kCopyText = "📋 Copy";

WidgetInit translator_init(WidgetHost* host, const std::optional<Record>& data) {
    WidgetInit init;
    init.title = QStringLiteral("🌐 Translator");
    init.color = QStringLiteral("#ffffff");
    init.enable_minimize = true;
    init.main_app = host;
    init.initial_data = data;
    return init;
}

// "+" and "&" inside a value would read as a space and a new key: every value is encoded whole.
QByteArray query_pair(const char* key, const QString& value) {
    // The key is not encoded, so it must hold no character that needs it. A value "a+b&c" becomes
    // "a%2Bb%26c".
    return QByteArray(key) + '=' + QUrl::toPercentEncoding(value);
}

// Takes the status as a number or as text, so 200 and "200" both pass. Null passes too and leaves
// the decision to the check for a translation in result_text; other types, such as an object,
// fail.
bool is_status_200(const Record& status) {
    if (status.is_number())
        return status.get<double>() == 200;
    if (status.is_string())
        return status.get<std::string>() == "200";
    return status.is_null();
}

} // namespace

// The first string is shown in the lists and saved in the record, the second goes to the service.
// A renamed entry would no longer match older records, which then get the default language.
const QList<QPair<QString, QString>>& TranslatorWidget::languages() {
    static const QList<QPair<QString, QString>> list = {
        {QStringLiteral("Spanish"), QStringLiteral("es")},
        {QStringLiteral("English"), QStringLiteral("en")},
        {QStringLiteral("French"), QStringLiteral("fr")},
        {QStringLiteral("German"), QStringLiteral("de")},
        {QStringLiteral("Italian"), QStringLiteral("it")},
        {QStringLiteral("Portuguese"), QStringLiteral("pt")},
        {QStringLiteral("Chinese"), QStringLiteral("zh")},
        {QStringLiteral("Japanese"), QStringLiteral("ja")},
        {QStringLiteral("Russian"), QStringLiteral("ru")}};
    return list;
}

// Searches by shown name and gives a null string for an unknown one. The names passed in come from
// lists filled from languages(), so they are found.
QString TranslatorWidget::code_of(const QString& name) {
    for (const auto& [shown, code] : languages())
        if (shown == name)
            return code;
    return {};
}

TranslatorWidget::TranslatorWidget(const QString& id, const std::optional<Record>& data,
                                   WidgetHost* host)
    : BaseWidget(translator_init(host, data)) {
    widget_id = id;
    show_clone_menu = false;
    show_audio_menu = false;
    show_size_menu = false;
    title_color = QStringLiteral("#1f2937");
    text_color = QStringLiteral("#1f2937");
    apply_text_colors();
    setup_content();

    const Record record = data ? *data : Record::object();
    const QString source_lang = rec::str(record, "source_lang", QStringLiteral("Spanish"));
    const QString dest_lang = rec::str(record, "dest_lang", QStringLiteral("English"));
    // A name that is not in the list leaves the choice made in setup_content.
    if (source_lang_->findText(source_lang) >= 0)
        source_lang_->setCurrentText(source_lang);
    if (target_lang_->findText(dest_lang) >= 0)
        target_lang_->setCurrentText(dest_lang);
    source_->setPlainText(rec::str(record, "source_text"));
    result_->setPlainText(rec::str(record, "translated_text"));

    // Width and height fall back separately, to 350 and 450.
    const bool sized = rec::has(record, "size") && record["size"].is_object();
    resize(sized ? rec::integer(record["size"], "width", 350) : 350,
           sized ? rec::integer(record["size"], "height", 450) : 450);
    if (rec::has(record, "position") && record["position"].is_object()) {
        move(rec::integer(record["position"], "x", 100),
             rec::integer(record["position"], "y", 100));
    } else {
        // Splits the free space in half, so it has to follow the resize: 350 in a width of 1920
        // leaves 1570, and the widget starts 785 from the left.
        const QRect a = QGuiApplication::primaryScreen()->availableGeometry();
        move(a.x() + (a.width() - width()) / 2, a.y() + (a.height() - height()) / 2);
    }

    // Typing is saved through the coalesced save, not once per key.
    set_save_callback([this](BaseWidget*) { save_now(); });
    // Connected only now: the setPlainText calls above would otherwise count as typing and ask for
    // a save during construction.
    connect(source_, &QTextEdit::textChanged, this, &BaseWidget::deferred_save);
    ensure_topmost();
}

void TranslatorWidget::setup_content() {
    QVBoxLayout* layout = content_layout();
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setSpacing(10);
    QWidget* area = content_area();

    source_ = new QTextEdit(area);
    // Pasted formatting is dropped, so the editor shows the plain text that is sent.
    source_->setAcceptRichText(false);
    source_->setFixedHeight(80);
    source_->setPlaceholderText(QStringLiteral("Type text to translate..."));
    source_->setStyleSheet(QStringLiteral(
        "QTextEdit { font-size: 13px; color: #1f2937; background: rgba(0,0,0,0.05); border: "
        "1px solid rgba(0,0,0,0.1); border-radius: 8px; padding: 8px; }"));
    layout->addWidget(source_);

    const QString combo_style = QStringLiteral(
        "QComboBox { background: rgba(0,0,0,0.05); border: 1px solid rgba(0,0,0,0.1); "
        "border-radius: 6px; min-height: 24px; padding: 2px 6px; font-size: 12px; color: "
        "#1f2937; }");
    auto* row = new QHBoxLayout;
    source_lang_ = new QComboBox(area);
    target_lang_ = new QComboBox(area);
    // Both lists are filled in the same order, so an index means the same language in each;
    // swap_languages exchanges indexes on that basis.
    for (QComboBox* combo : {source_lang_, target_lang_}) {
        for (const auto& language : languages())
            combo->addItem(language.first);
        combo->setStyleSheet(combo_style);
    }
    source_lang_->setCurrentText(QStringLiteral("Spanish"));
    target_lang_->setCurrentText(QStringLiteral("English"));
    swap_btn_ = new QPushButton(QStringLiteral("⇄"), area);
    swap_btn_->setFixedSize(32, 32);
    swap_btn_->setToolTip(QStringLiteral("Switch languages"));
    swap_btn_->setCursor(Qt::PointingHandCursor);
    swap_btn_->setStyleSheet(QStringLiteral(
        "QPushButton { border: 1px solid rgba(0,0,0,0.15); border-radius: 16px; background: "
        "white; color: #4b5563; font-size: 14px; }"
        "QPushButton:hover { border-color: #3b82f6; color: #3b82f6; }"));
    connect(swap_btn_, &QPushButton::clicked, this, &TranslatorWidget::swap_languages);
    row->addWidget(source_lang_, 1);
    row->addWidget(swap_btn_);
    row->addWidget(target_lang_, 1);
    layout->addLayout(row);

    result_ = new QTextEdit(area);
    // Stops typing only: the code still writes translations, hints and error texts here.
    result_->setReadOnly(true);
    result_->setAcceptRichText(false);
    result_->setFixedHeight(100);
    result_->setPlaceholderText(QStringLiteral("Translation will appear here..."));
    result_->setStyleSheet(QStringLiteral(
        "QTextEdit { font-size: 13px; color: #1f2937; background: rgba(59,130,246,0.05); "
        "border: 1px solid rgba(59,130,246,0.2); border-radius: 8px; padding: 8px; }"));
    layout->addWidget(result_);

    const QString flat = QStringLiteral(
        "QPushButton { background: rgba(0,0,0,0.05); border: none; border-radius: 6px; "
        "padding: 4px 10px; font-size: 12px; color: #4b5563; }"
        "QPushButton:hover { background: rgba(0,0,0,0.1); }");
    auto* actions = new QHBoxLayout;
    copy_btn_ = new QPushButton(QString::fromUtf8(kCopyText), area);
    copy_btn_->setToolTip(QStringLiteral("Copy translated text"));
    clear_btn_ = new QPushButton(QStringLiteral("🗑️ Clear"), area);
    clear_btn_->setToolTip(QStringLiteral("Clear all text"));
    for (QPushButton* b : {copy_btn_, clear_btn_}) {
        b->setFlat(true);
        b->setCursor(Qt::PointingHandCursor);
        b->setStyleSheet(flat);
        actions->addWidget(b);
    }
    actions->addStretch();
    connect(copy_btn_, &QPushButton::clicked, this, &TranslatorWidget::copy_translation);
    connect(clear_btn_, &QPushButton::clicked, this, &TranslatorWidget::clear_text);
    layout->addLayout(actions);

    translate_btn_ = new QPushButton(QStringLiteral("Translate"), area);
    translate_btn_->setFixedHeight(36);
    translate_btn_->setCursor(Qt::PointingHandCursor);
    translate_btn_->setStyleSheet(QStringLiteral(
        "QPushButton { background: #3b82f6; color: white; font-weight: bold; font-size: 14px; "
        "border: none; border-radius: 8px; }"
        "QPushButton:hover { background: #2563eb; }"
        "QPushButton:pressed { background: #1d4ed8; }"
        "QPushButton:disabled { background: #93c5fd; }"));
    connect(translate_btn_, &QPushButton::clicked, this, &TranslatorWidget::translate_text);
    layout->addWidget(translate_btn_);
    layout->addStretch();

    // Single shot: each successful copy starts it once, and its end puts the button's normal label
    // back.
    copied_timer_ = new QTimer(this);
    copied_timer_->setSingleShot(true);
    copied_timer_->setInterval(1500);
    connect(copied_timer_, &QTimer::timeout, this,
            [this] { copy_btn_->setText(QString::fromUtf8(kCopyText)); });
}

// Returns as soon as the request is on its way; the lambda below finishes the work when the
// response comes. Blank text sends nothing and puts a hint in the result field.
void TranslatorWidget::translate_text() {
    const QString text = source_->toPlainText().trimmed();
    if (text.isEmpty()) {
        result_->setPlainText(QStringLiteral("Please enter text to translate"));
        return;
    }
    // Spanish to English gives "es|en"; query_pair then encodes the bar as "%7C".
    const QString pair = code_of(source_lang_->currentText()) + QLatin1Char('|') +
                         code_of(target_lang_->currentText());
    // Label and disabled state last until end_request, which each path that gives up or completes
    // the request has to call.
    translate_btn_->setText(QStringLiteral("Translating..."));
    translate_btn_->setEnabled(false);

    const ServiceSettings settings = ServiceSettings::load();
    QUrl url(settings.translate_url);
    // Parameters already in the configured address are kept, and the new ones follow after '&'.
    // Reading them in encoded form lets both parts be joined as they are.
    QByteArray query = url.query(QUrl::FullyEncoded).toLatin1();
    if (!query.isEmpty())
        query += '&';
    query += query_pair("q", text) + '&' + query_pair("langpair", pair) + '&' +
             query_pair("de", settings.translate_email);
    // The query is already percent-encoded and strict mode takes it that way; the decoded mode
    // would encode each '%' a second time.
    url.setQuery(QString::fromLatin1(query), QUrl::StrictMode);

    // The lambda captures this id by value, so each answer can be matched to its own request.
    // pending_ is set before the call, so it is in place whenever the answer comes.
    const quint64 request = ++last_request_;
    pending_ = request;
    http_client().get(url, {}, request_timeout_ms, this,
                      [this, request](const HttpResponse& response) {
                          if (request != pending_)
                              return; // superseded by clear, swap or a newer request
                          // Frees the button first, for a success and a failure alike.
                          end_request();
                          QString shown;
                          const bool translated = result_text(response, &shown);
                          result_->setPlainText(shown);
                          // Only a translation is saved at once; a failure is shown without a save
                          // from here.
                          if (translated)
                              save_now();
                      });
}

// Checks run from transport to HTTP status, JSON, the service's own status and finally the text;
// the first that fails ends the method with false. *text is set on each path, so the caller shows
// it without looking at the result. text must not be null.
bool TranslatorWidget::result_text(const HttpResponse& response, QString* text) {
    if (!response.ok()) {
        *text = QStringLiteral("Error: ") + response.detail;
        return false;
    }
    if (response.status != 200) {
        *text = QStringLiteral("Error: API returned status ") + QString::number(response.status);
        return false;
    }
    Record doc;
    if (!rec::parse(response.body, doc) || !doc.is_object()) {
        *text = QStringLiteral("Error: the answer is not JSON");
        return false;
    }
    // Read ahead of the checks because both failure exits below use it as the explanation.
    const QString details = rec::str(doc, "responseDetails");
    // The service reports its own failures inside a 200 answer, with the error text in the
    // place of the translation.
    if (doc.contains("responseStatus") && !is_status_200(doc["responseStatus"])) {
        *text = details.isEmpty() ? QStringLiteral("Translation not available")
                                  : QStringLiteral("API Error: ") + details;
        return false;
    }
    const QString translated =
        rec::has(doc, "responseData") ? rec::str(doc["responseData"], "translatedText") : QString();
    // An empty translation counts as a failure even when the status is good.
    if (!translated.isEmpty()) {
        *text = translated;
        return true;
    }
    *text = details.isEmpty() ? QStringLiteral("Translation not available")
                              : QStringLiteral("API Error: ") + details;
    return false;
}

// Resets only the widget's side; the HTTP call itself is not cancelled. Its answer later compares
// its id with 0 and returns without touching the fields.
void TranslatorWidget::end_request() {
    pending_ = 0;
    translate_btn_->setText(QStringLiteral("Translate"));
    translate_btn_->setEnabled(true);
}

// Turns the direction round and makes the last result the new input: Spanish to English with the
// result "hello" becomes English to Spanish with "hello" as the source and an empty result. It
// starts no request, so the user has to press Translate again.
void TranslatorWidget::swap_languages() {
    // A running translation belongs to the old direction, so its answer is given up.
    if (pending_)
        end_request();
    // Kept aside because the next line overwrites it.
    const int source = source_lang_->currentIndex();
    source_lang_->setCurrentIndex(target_lang_->currentIndex());
    target_lang_->setCurrentIndex(source);
    const QString result = result_->toPlainText();
    if (!result.isEmpty() && !result.startsWith(QLatin1String("Error:"))) {
        source_->setPlainText(result);
        result_->clear();
    }
    save_now();
}

void TranslatorWidget::copy_translation() {
    const QString result = result_->toPlainText().trimmed();
    if (result.isEmpty() || result.startsWith(QLatin1String("Error:"))) {
        result_->setPlainText(QStringLiteral("No translation to copy"));
        return;
    }
    QGuiApplication::clipboard()->setText(result);
    copy_btn_->setText(QStringLiteral("✓ Copied!"));
    // A second copy within the 1500 ms restarts the timer, so the confirmation stays for the full
    // time after the last click.
    copied_timer_->start();
}

// Empties both texts and leaves the chosen languages. Ending a running request first keeps its
// answer from filling the cleared field again.
void TranslatorWidget::clear_text() {
    if (pending_)
        end_request();
    source_->clear();
    result_->clear();
    // Saves directly instead of waiting for the deferred save that clearing the source text asks
    // for.
    save_now();
}

// Needs both a host and an id; without either one nothing is stored. It serves direct calls as
// well as the deferred save, through the callback set in the constructor.
void TranslatorWidget::save_now() {
    if (main_app && !widget_id.isEmpty())
        main_app->update_widget_data(widget_id, get_widget_data());
}

// The keys are the ones the constructor reads, so the two have to change together.
Record TranslatorWidget::get_widget_data() {
    Record r = BaseWidget::get_widget_data();
    r["type"] = "translator";
    r["source_lang"] = rec::s(source_lang_->currentText());
    r["dest_lang"] = rec::s(target_lang_->currentText());
    r["source_text"] = rec::s(source_->toPlainText());
    r["translated_text"] = rec::s(result_->toPlainText());
    // Taken from the live widget, so the record holds the place and size at the time of the save.
    r["position"] = Record{{"x", x()}, {"y", y()}};
    r["size"] = Record{{"width", width()}, {"height", height()}};
    return r;
}
