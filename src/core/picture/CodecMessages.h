#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <mutex>

// Qt's decoders report the codec's own words (libjpeg's message, the allocation limit) only as warnings,
// while the reader's error text is generic. Collect the warnings that one decode emits so that the error
// can carry them; they still reach the handler that was installed before.
// Pictures are decoded on the GUI thread and on workers at once, and Qt has one message handler for the
// process: it is installed while any collector lives, and hands each message to the collector of the
// thread that emitted it, which is the thread whose decode it is about.
class CodecMessages {
public:
    CodecMessages() : m_outer(t_current) {
        std::lock_guard<std::mutex> lock(s_lock);
        if (s_users++ == 0)
            s_previous = qInstallMessageHandler(&collect);
        t_current = this;
    }
    ~CodecMessages() {
        t_current = m_outer;
        std::lock_guard<std::mutex> lock(s_lock);
        if (--s_users == 0)
            qInstallMessageHandler(s_previous);
    }
    CodecMessages(const CodecMessages&) = delete;
    CodecMessages& operator=(const CodecMessages&) = delete;

    // The reader's or writer's error text, followed by what the codec said.
    [[nodiscard]] QString describe(const QString& error) const {
        if (m_messages.isEmpty())
            return error;
        return error + QStringLiteral(": ") + m_messages.join(QStringLiteral("; "));
    }

    // From now on what the codec says is kept but not passed on: a decode that was given up, or one whose
    // failure nobody is told about, would only fill the log with complaints about data nobody asked for.
    void keepToThemselves() { m_passOn = false; }

private:
    static void collect(QtMsgType type, const QMessageLogContext& context, const QString& message) {
        CodecMessages* self = t_current;
        if (self != nullptr) {
            if (type == QtWarningMsg || type == QtCriticalMsg)
                self->m_messages.append(message);
            if (!self->m_passOn)
                return;
        }
        QtMessageHandler previous = nullptr;
        {
            std::lock_guard<std::mutex> lock(s_lock);
            previous = s_previous;
        }
        if (previous != nullptr)
            previous(type, context, message);
    }

    static inline std::mutex s_lock; // guards the two below and the installing
    static inline int s_users = 0;
    static inline QtMessageHandler s_previous = nullptr;
    static inline thread_local CodecMessages* t_current = nullptr;
    CodecMessages* m_outer;
    bool m_passOn = true;
    QStringList m_messages;
};
