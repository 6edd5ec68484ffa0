#pragma once

#include "foundation/record.h"

#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

class BackgroundFileWriter;
class QObject;
class QTimer;

// Every template of one user in memory (the authority during the run), mirrored into the
// templates file, which keeps only post-it and to-do records. No widgets here.
class TemplateStore {
public:
    // The file path is fixed for the store's life.
    explicit TemplateStore(const QString& templates_file);
    ~TemplateStore();

    // "templates_<user id>.json" (or the guest file) in the application-data folder, from the
    // session store; creates the folder.
    static QString default_templates_file();
    static bool is_kept_type(const QString& type);

    Record load_templates();
    bool save_templates();
    bool save_templates(const Record& templates);

    // Saves hand the text to a writer thread: the GUI thread never waits for the disk. Used by
    // the running program; tests and tools keep the synchronous writes.
    void set_background_writes(bool on);
    // Waits until every save handed over is on disk; false when the last write failed.
    bool flush_writes(QString* error = nullptr);
    // Saves and waits for the outcome, for callers that tell the user themselves; a failure
    // reported here is not reported again by the failure handler.
    bool save_and_wait(QString* error);
    // Told, in the GUI thread, of the first failed write of every run of failures (a write
    // that succeeds ends the run); every failure is logged regardless.
    void set_write_failure_handler(std::function<void(const QString& error)> handler) {
        on_write_failure_ = std::move(handler);
    }

    // Replaces the file with these bytes once every queued write is done, then writes nothing
    // more: a restore or reset must not be undone by a late save before the restart.
    bool replace_file_and_stop_writing(const QByteArray& bytes, QString* error);
    bool writes_stopped() const { return writes_stopped_; }
    // While held, a save only marks the file as due; the last release writes it once. For
    // changes to many records at a time.
    void hold_saves();
    bool release_saves();
    // With a delay, a widget's record update only marks the file as due and one write, that
    // long after the first such update, takes every change made meanwhile: a thousand notes
    // saving at once cost one write, not a thousand. Zero (the default) writes at once.
    // A save of the whole store, a flush or a wait writes what is due first.
    void set_save_delay(int ms);
    static constexpr int widget_save_delay_ms = 500; // the running program's
    int save_delay() const { return save_delay_ms_; }
    // Whether an update waits for the delayed write.
    bool save_pending() const { return delayed_due_; }
    // Saves now when saves are not delayed, else marks the file as due.
    void save_later();
    // Offered to tests: the delayed write's timer (null until a delay is set), and how many
    // times the file's text was written or handed to the writer.
    QTimer* delay_timer() const { return delay_timer_.get(); }
    quint64 write_count() const { return write_count_; }
    // Grows with every save and every change made through the store: a reader that saw the same
    // number twice saw the same records at the same places.
    quint64 revision() const { return revision_; }

    std::pair<QString, QString> get_current_template() const {
        return {current_template, current_template_name};
    }
    void save_widget_to_template(const Record& record);
    void update_widget_in_template(const QString& widget_id, const Record& record);
    bool remove_widget_from_template(const QString& widget_id);
    bool remove_widget_from_data(const QString& widget_id);

    // The text the file would receive for these templates (kept types only).
    static std::string serialize(const Record& templates);
    static Record fresh_templates();

    const QString& templates_file() const { return templates_file_; }
    Record templates_data = Record::object();
    QString current_template = QStringLiteral("basic");
    QString current_template_name = QStringLiteral("Default");

private:
    // The text serialize() gives, reusing the text of every widget record that has not changed
    // since the last save, so that a save during a drag does not re-encode the whole file.
    const std::string& serialize_reusing(const Record& templates);

    Record* current_widgets();
    void note_write_result(bool ok, const QString& error, bool tell);
    void move_corrupt_file_aside();
    void report_filtered(const Record& templates) const;

    QString templates_file_;
    bool file_unreadable_ = false;
    bool writes_stopped_ = false;
    QString last_error_;
    bool failing_ = false;             // the last write failed and the user was told
    bool caller_tells_ = false;        // inside save_and_wait
    std::uint64_t answered_write_ = 0; // writes up to this number were answered to a caller
    std::function<void(const QString&)> on_write_failure_;
    // Lives in the store's thread; the writer's outcomes are posted to it. Declared before the
    // writer, so that the writer's thread has ended when it goes.
    std::unique_ptr<QObject> result_context_;
    std::unique_ptr<BackgroundFileWriter> writer_;
    quint64 revision_ = 0;
    int held_saves_ = 0;
    bool save_due_ = false;
    int save_delay_ms_ = 0;
    quint64 write_count_ = 0;
    bool delayed_due_ = false;
    std::unique_ptr<QTimer> delay_timer_;

    struct RecordText {
        Record record;
        std::string text; // written at the depth of a widget record
    };
    // The kept widget records of each template, in file order.
    std::unordered_map<std::string, std::vector<RecordText>> record_texts_;
    std::string file_text_;
};
