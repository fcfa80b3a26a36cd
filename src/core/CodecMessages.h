#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

// Qt's decoders report the codec's own words (libjpeg's message, the allocation limit) only as warnings,
// while the reader's error text is generic. Collect the warnings that one decode emits so that the error
// can carry them; they still reach the handler that was installed before.
class CodecMessages {
public:
    // One at a time: the handler it installs forwards to the one it replaced, which must not be its own.
    CodecMessages() {
        Q_ASSERT(s_current == nullptr);
        s_current = this;
        m_previous = qInstallMessageHandler(&collect);
    }
    ~CodecMessages() {
        qInstallMessageHandler(m_previous);
        s_current = nullptr;
    }
    CodecMessages(const CodecMessages&) = delete;
    CodecMessages& operator=(const CodecMessages&) = delete;

    // The reader's or writer's error text, followed by what the codec said.
    [[nodiscard]] QString describe(const QString& error) const {
        if (m_messages.isEmpty())
            return error;
        return error + QStringLiteral(": ") + m_messages.join(QStringLiteral("; "));
    }

private:
    static void collect(QtMsgType type, const QMessageLogContext& context, const QString& message) {
        CodecMessages* self = s_current;
        if (self == nullptr)
            return;
        if (type == QtWarningMsg || type == QtCriticalMsg)
            self->m_messages.append(message);
        if (self->m_previous != nullptr)
            self->m_previous(type, context, message);
    }

    static inline CodecMessages* s_current = nullptr; // pictures are read and written on the GUI thread only
    QtMessageHandler m_previous = nullptr;
    QStringList m_messages;
};
