#pragma once

#include "core/picture/Picture.h"
#include "core/picture/PictureFit.h"

#include <QByteArray>
#include <QObject>

#include <atomic>
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

// A record's picture decoded from its Foto text on a thread of its own, after the step that showed the row
// has ended: the window stays free (the user may step on at once) and its preview shows meanwhile. Whoever
// leaves the row behind stops it; a stopped job reports nothing, and its decode ends at the reader's next
// look at the flag (some 20 ms for a 108 MP photo at the view's scale).
class PictureDecodeJob {
public:
    // Starts the decode of the text's picture for the fit. done runs on context's thread once the job has
    // ended, unless it was stopped first or context is gone.
    // With textCopied, the text is only borrowed (it may point into a library's result): the job's thread
    // copies it first thing, stopped or not, and then calls textCopied, after which the text may go.
    [[nodiscard]] static std::shared_ptr<PictureDecodeJob> start(QByteArray text, const PictureFit& fit,
                                                                 QObject* context, std::function<void()> done,
                                                                 std::function<void()> textCopied = {});

    // Any thread: the job's result is no longer wanted; once this returns, done is never posted (so the
    // context may go right after).
    void stop();
    [[nodiscard]] bool stopped() const { return m_stop.load(); }
    // Whether the decode has ended with a picture or an error (a stopped decode ends with neither).
    [[nodiscard]] bool ended() const;

    // Waits until the decode has ended (true) or giveUp is set (false); looks at giveUp every 10 ms.
    [[nodiscard]] bool wait(const std::atomic<bool>& giveUp) const;
    // Once ended: the picture, or the decoder's error (rethrown) for data that is no readable JPEG picture.
    [[nodiscard]] Picture picture() const;

    // The job's own copy of the text (a borrowed one once it is copied).
    [[nodiscard]] QByteArray text() const;
    [[nodiscard]] const PictureFit& fit() const { return m_fit; }

    // How many jobs have decoded their picture to its end since the program started, and how many jobs'
    // threads have not ended yet, stopped ones included (for tests).
    [[nodiscard]] static int completedDecodes();
    [[nodiscard]] static int unfinishedJobs();

private:
    PictureDecodeJob(QByteArray text, const PictureFit& fit) : m_text(std::move(text)), m_fit(fit) {}
    void run();

    QByteArray m_text; // under m_mutex while a borrowed one is being copied
    const PictureFit m_fit;
    std::atomic<bool> m_stop{false};
    // Guards the posting of done against a stop on another thread.
    std::mutex m_postMutex;
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_ended;
    bool m_done = false;
    std::optional<Picture> m_picture;
    std::exception_ptr m_error;
};
