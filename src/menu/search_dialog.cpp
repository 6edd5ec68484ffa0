#include "menu/search_dialog.h"

#include "menu/template_store.h"

#include <QFrame>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

constexpr int TEMPLATE_ROLE = Qt::UserRole;
constexpr int WIDGET_ROLE = Qt::UserRole + 1;

} // namespace

SearchDialog::SearchDialog(TemplateStore& store, QWidget* parent) : QDialog(parent), store_(store) {
    setWindowTitle(QStringLiteral("🔍 Search Widgets"));
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);
    setModal(true);
    setFixedSize(WIDTH, HEIGHT);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* frame = new QFrame(this);
    frame->setObjectName(QStringLiteral("search_frame"));
    frame->setStyleSheet(QStringLiteral("QFrame#search_frame { background-color: #ffffff; "
                                        "border: 1px solid #e2e8f0; border-radius: 12px; }"));
    auto* shadow = new QGraphicsDropShadowEffect(frame);
    shadow->setBlurRadius(20);
    shadow->setColor(QColor(0, 0, 0, 50));
    shadow->setOffset(0, 4);
    frame->setGraphicsEffect(shadow);
    outer->addWidget(frame);

    auto* layout = new QVBoxLayout(frame);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(12);

    auto* header = new QHBoxLayout();
    auto* title = new QLabel(QStringLiteral("Find Widget"), frame);
    title->setStyleSheet(
        QStringLiteral("font-size: 16px; font-weight: bold; color: #1e293b; border: none;"));
    header->addWidget(title);
    header->addStretch();
    close_button_ = new QPushButton(QStringLiteral("✕"), frame);
    close_button_->setFixedSize(24, 24);
    close_button_->setCursor(Qt::PointingHandCursor);
    close_button_->setAutoDefault(false); // Return belongs to the results
    close_button_->setStyleSheet(
        QStringLiteral("QPushButton { background: transparent; color: #64748b; font-size: 14px; "
                       "font-weight: bold; border: none; } QPushButton:hover { color: #ef4444; }"));
    connect(close_button_, &QPushButton::clicked, this, &QDialog::reject);
    header->addWidget(close_button_);
    layout->addLayout(header);

    search_input_ = new QLineEdit(frame);
    search_input_->setPlaceholderText(QStringLiteral("Type to search in all templates..."));
    search_input_->setStyleSheet(QStringLiteral(
        "QLineEdit { padding: 8px 12px; border: 2px solid #e2e8f0; border-radius: 8px; "
        "font-size: 14px; color: #334155; background: #f8fafc; }"
        "QLineEdit:focus { border-color: #3b82f6; background: #ffffff; }"));
    layout->addWidget(search_input_);

    results_list_ = new QListWidget(frame);
    results_list_->setStyleSheet(
        QStringLiteral("QListWidget { border: none; background: transparent; outline: none; }"
                       "QListWidget::item { padding: 8px; border-radius: 6px; margin-bottom: 4px; "
                       "color: #334155; }"
                       "QListWidget::item:hover { background: #f1f5f9; }"
                       "QListWidget::item:selected { background: #eff6ff; color: #1d4ed8; }"));
    // Thousands of rows are laid out a batch at a time, not all within one keystroke.
    results_list_->setLayoutMode(QListView::Batched);
    results_list_->setBatchSize(50);
    layout->addWidget(results_list_, 1);

    status_label_ = new QLabel(QStringLiteral("Start typing to search..."), frame);
    status_label_->setAlignment(Qt::AlignCenter);
    status_label_->setStyleSheet(QStringLiteral("color: #94a3b8; font-size: 12px; border: none;"));
    layout->addWidget(status_label_);

    connect(search_input_, &QLineEdit::textChanged, this, &SearchDialog::perform_search);
    connect(results_list_, &QListWidget::itemClicked, this, &SearchDialog::choose);
    connect(results_list_, &QListWidget::itemDoubleClicked, this, &SearchDialog::choose);
    search_input_->installEventFilter(this);
    results_list_->installEventFilter(this);
    search_input_->setFocus();
}

void SearchDialog::perform_search(const QString& text) {
    results_list_->clear();
    if (text.isEmpty()) {
        status_label_->setText(QStringLiteral("Start typing to search..."));
        return;
    }
    // Between two keystrokes the store mostly stays as it was: its texts are then reused as
    // they are.
    const bool unchanged = searched_revision_ == store_.revision();
    const std::vector<SearchHit> hits = search_.search(store_.templates_data, text, unchanged);
    searched_revision_ = store_.revision();
    // One layout pass for all rows, not one per row.
    results_list_->setUpdatesEnabled(false);
    for (const SearchHit& hit : hits) {
        auto* item = new QListWidgetItem(hit.text);
        item->setData(TEMPLATE_ROLE, hit.template_id);
        item->setData(WIDGET_ROLE, hit.widget_id);
        results_list_->addItem(item);
    }
    results_list_->setUpdatesEnabled(true);
    status_label_->setText(QStringLiteral("Found %1 widget(s)").arg(hits.size()));
}

void SearchDialog::choose(QListWidgetItem* item) {
    if (!item)
        return;
    selected_ =
        std::make_pair(item->data(TEMPLATE_ROLE).toString(), item->data(WIDGET_ROLE).toString());
    accept();
}

bool SearchDialog::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress || (watched != search_input_ && watched != results_list_))
        return QDialog::eventFilter(watched, event);
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        QListWidgetItem* item = results_list_->currentItem();
        if (!item && results_list_->count() > 0)
            item = results_list_->item(0);
        if (item) {
            choose(item);
            return true;
        }
        // Nothing to choose: the key goes on as usual.
        return QDialog::eventFilter(watched, event);
    }
    if (key == Qt::Key_Down && watched == search_input_ && results_list_->count() > 0) {
        results_list_->setFocus();
        results_list_->setCurrentRow(0);
        return true;
    }
    if (key == Qt::Key_Up && watched == results_list_ && results_list_->currentRow() == 0) {
        search_input_->setFocus();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}
