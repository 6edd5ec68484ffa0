#pragma once

#include "menu/widget_search.h"

#include <QAbstractListModel>
#include <QDialog>
#include <optional>
#include <utility>

class QLabel;
class QLineEdit;
class QListView;
class QPushButton;
class QTimer;
class TemplateStore;

// The rows of one search, handed to the list at once: thousands of results cost one reset,
// not one insertion each.
class SearchResults : public QAbstractListModel {
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;
    void set_hits(std::vector<SearchHit> hits);
    const SearchHit& hit(int row) const { return hits_[size_t(row)]; }
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

private:
    std::vector<SearchHit> hits_;
};

// The window that finds widgets by text in every template of the store, as the user types.
// Built for one search; the chosen result is read after it closes with acceptance.
class SearchDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr int WIDTH = 450;
    static constexpr int HEIGHT = 550;

    explicit SearchDialog(TemplateStore& store, QWidget* parent = nullptr);

    void perform_search(const QString& text);
    // (template id, widget id) of the chosen result.
    std::optional<std::pair<QString, QString>> selected_result() const { return selected_; }

    QLineEdit* search_input() const { return search_input_; }
    QListView* results_list() const { return results_list_; }
    int result_count() const { return results_->rowCount(); }
    QString result_text(int row) const;
    int current_row() const;
    void set_current_row(int row);
    QLabel* status_label() const { return status_label_; }
    QPushButton* close_button() const { return close_button_; }
    WidgetSearch& search() { return search_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void choose(const QModelIndex& index);

    TemplateStore& store_;
    WidgetSearch search_;
    QLineEdit* search_input_ = nullptr;
    QListView* results_list_ = nullptr;
    SearchResults* results_ = nullptr;
    QLabel* status_label_ = nullptr;
    QPushButton* close_button_ = nullptr;
    std::optional<std::pair<QString, QString>> selected_;
    std::optional<quint64> searched_revision_;
    // Cleaning the records a slice at a time while the dialog waits for the first key.
    QTimer* warm_timer_ = nullptr;
    size_t warm_next_ = 0;
    quint64 warm_revision_ = 0;
    void warm_up_slice();
};
