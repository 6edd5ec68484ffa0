#pragma once

#include "menu/widget_search.h"

#include <QDialog>
#include <optional>
#include <utility>

class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class TemplateStore;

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
    QListWidget* results_list() const { return results_list_; }
    QLabel* status_label() const { return status_label_; }
    QPushButton* close_button() const { return close_button_; }
    WidgetSearch& search() { return search_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void choose(QListWidgetItem* item);

    TemplateStore& store_;
    WidgetSearch search_;
    QLineEdit* search_input_ = nullptr;
    QListWidget* results_list_ = nullptr;
    QLabel* status_label_ = nullptr;
    QPushButton* close_button_ = nullptr;
    std::optional<std::pair<QString, QString>> selected_;
    std::optional<quint64> searched_revision_;
};
