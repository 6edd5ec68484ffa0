/*
 * Searches the store's templates whenever the input text changes and gives the result to the list
 * model in one reset. Until the user types, a timer lets WidgetSearch prepare the records slice by
 * slice, so that the first search has less to do. Both paths set searched_revision_, the store
 * revision whose prepared texts may be reused, and a search at another revision is told that the
 * store changed. Clicks and keys both end in choose, which keeps the ids and then accepts the
 * dialog.
 */
#include "menu/search_dialog.h"

#include "menu/template_store.h"

#include <QFrame>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

void SearchResults::set_hits(std::vector<SearchHit> hits) {
    // The swap must sit between the two reset calls, so that the view drops its old indexes before
    // it reads the new rows. The reset also clears the current row, which is why eventFilter has a
    // fallback for Return.
    beginResetModel();
    hits_ = std::move(hits);
    endResetModel();
}

int SearchResults::rowCount(const QModelIndex& parent) const {
    // The list is flat: a valid parent is itself a row, and rows have no children.
    return parent.isValid() ? 0 : static_cast<int>(hits_.size());
}

QVariant SearchResults::data(const QModelIndex& index, int role) const {
    // Other roles, such as icons or tooltips, get an empty value, and so does an index past the
    // end.
    if (!index.isValid() || index.row() >= rowCount() || role != Qt::DisplayRole)
        return {};
    return hits_[size_t(index.row())].text;
}

// The store is held by reference and read again on timer ticks and key strokes, so it must outlive
// the dialog.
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

    results_list_ = new QListView(frame);
    results_ = new SearchResults(this);
    results_list_->setModel(results_);
    results_list_->setStyleSheet(
        QStringLiteral("QListView { border: none; background: transparent; outline: none; }"
                       "QListView::item { padding: 8px; border-radius: 6px; margin-bottom: 4px; "
                       "color: #334155; }"
                       "QListView::item:hover { background: #f1f5f9; }"
                       "QListView::item:selected { background: #eff6ff; color: #1d4ed8; }"));
    // Thousands of rows are laid out a batch at a time, not all within one keystroke.
    results_list_->setLayoutMode(QListView::Batched);
    results_list_->setBatchSize(50);
    layout->addWidget(results_list_, 1);

    status_label_ = new QLabel(QStringLiteral("Start typing to search..."), frame);
    status_label_->setAlignment(Qt::AlignCenter);
    status_label_->setStyleSheet(QStringLiteral("color: #94a3b8; font-size: 12px; border: none;"));
    layout->addWidget(status_label_);

    // Connected once the list and the status label exist, because perform_search writes to both.
    connect(search_input_, &QLineEdit::textChanged, this, &SearchDialog::perform_search);
    connect(results_list_, &QListView::clicked, this, &SearchDialog::choose);
    connect(results_list_, &QListView::doubleClicked, this, &SearchDialog::choose);
    search_input_->installEventFilter(this);
    results_list_->installEventFilter(this);
    search_input_->setFocus();

    // The first keystroke would clean every record (pictures included) at once.
    warm_revision_ = store_.revision();
    warm_timer_ = new QTimer(this);
    // An interval of 0 fires when the event loop has nothing else waiting, so key presses are
    // handled between two slices.
    warm_timer_->setInterval(0);
    connect(warm_timer_, &QTimer::timeout, this, &SearchDialog::warm_up_slice);
    warm_timer_->start();
}

void SearchDialog::warm_up_slice() {
    // A search under way cleans what it needs itself.
    if (!search_input_->text().isEmpty()) {
        // Nothing starts the timer again, so the warm-up ends for good here even if the input is
        // cleared later.
        warm_timer_->stop();
        return;
    }
    // warm_next_ carries the position from one tick to the next. A returned value is where the
    // next slice begins, and an empty one means the walk is complete.
    if (const std::optional<size_t> next = search_.warm_up(store_.templates_data, warm_next_, 4)) {
        warm_next_ = *next;
        return;
    }
    warm_timer_->stop();
    // Every record cleaned with the store as it was: the first search can take them as cached.
    if (store_.revision() == warm_revision_)
        searched_revision_ = warm_revision_;
}

void SearchDialog::perform_search(const QString& text) {
    // Clearing the input empties the list but keeps searched_revision_, so the next search can
    // still reuse the prepared texts.
    if (text.isEmpty()) {
        results_->set_hits({});
        status_label_->setText(QStringLiteral("Start typing to search..."));
        return;
    }
    // Between two keystrokes the store mostly stays as it was: its texts are then reused as
    // they are.
    const bool unchanged = searched_revision_ == store_.revision();
    // If the last search noted revision 7 and the store is still at 7, unchanged is true. After an
    // edit that raises it to 8 it is false for one search, and the next line then notes 8.
    std::vector<SearchHit> hits = search_.search(store_.templates_data, text, unchanged);
    searched_revision_ = store_.revision();
    // Counted before the move, after which hits can no longer be relied on for its size.
    const size_t count = hits.size();
    results_->set_hits(std::move(hits));
    status_label_->setText(QStringLiteral("Found %1 widget(s)").arg(count));
}

QString SearchDialog::result_text(int row) const {
    // A row out of range gives an invalid index, for which data returns nothing, so the result is
    // an empty string.
    return results_->data(results_->index(row), Qt::DisplayRole).toString();
}

int SearchDialog::current_row() const {
    const QModelIndex current = results_list_->currentIndex();
    // No current row is reported as -1, which eventFilter can compare with 0 without a separate
    // check.
    return current.isValid() ? current.row() : -1;
}

void SearchDialog::set_current_row(int row) {
    results_list_->setCurrentIndex(results_->index(row));
}

void SearchDialog::choose(const QModelIndex& index) {
    // hit() indexes the vector without a range check, so the row has to be tested here first.
    if (!index.isValid() || index.row() >= results_->rowCount())
        return;
    const SearchHit& hit = results_->hit(index.row());
    // The ids are stored before accept(), so whoever reacts to the acceptance can already read
    // selected_result(). This is the one place that sets them, so a rejected dialog leaves the
    // result empty.
    selected_ = std::make_pair(hit.template_id, hit.widget_id);
    accept();
}

// Watches key presses of the input and the list, so that both work as one control. Returning true
// keeps the watched widget from handling the same key again.
bool SearchDialog::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress || (watched != search_input_ && watched != results_list_))
        return QDialog::eventFilter(watched, event);
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        QModelIndex chosen = results_list_->currentIndex();
        // With no current row, Return takes the first hit, so a user can type and confirm without
        // entering the list.
        if (!chosen.isValid() && results_->rowCount() > 0)
            chosen = results_->index(0);
        if (chosen.isValid()) {
            choose(chosen);
            return true;
        }
        // Nothing to choose: the key goes on as usual.
        return QDialog::eventFilter(watched, event);
    }
    // Down enters the list at its top row. Inside the list the key is left alone and moves the
    // selection as usual.
    if (key == Qt::Key_Down && watched == search_input_ && results_->rowCount() > 0) {
        results_list_->setFocus();
        set_current_row(0);
        return true;
    }
    // Up leaves the list only from row 0; from row 3 the list itself moves to row 2. Row 0 stays
    // current after the focus moves, so Return in the input still picks it.
    if (key == Qt::Key_Up && watched == results_list_ && current_row() == 0) {
        search_input_->setFocus();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}
