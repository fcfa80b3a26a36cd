#include "toolkit/PictureArea.h"

#include "core/WorkerAction.h"

#include <QAction>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QMenu>
#include <QToolTip>
#include <QWidget>

PictureArea::PictureArea(QWidget* area)
    : QObject(area), m_area(area), m_copy(new QAction(area)), m_paste(new QAction(area)) {
    area->setAcceptDrops(true);
    // A click focuses it, Tab does not visit it: the window's tab order stays as it is.
    area->setFocusPolicy(Qt::ClickFocus);
    m_copy->setShortcuts(QKeySequence::Copy);
    m_paste->setShortcuts(QKeySequence::Paste);
    for (QAction* action : {m_copy, m_paste}) {
        action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        area->addAction(action);
    }
    connect(m_copy, &QAction::triggered, this, [this] {
        if (copy)
            copy();
    });
    connect(m_paste, &QAction::triggered, this, &PictureArea::paste);
    // Drops, context menus and tooltip requests over the image view travel up to the area.
    area->installEventFilter(this);
}

void PictureArea::paste() {
    takeLater(offeredPicture(QGuiApplication::clipboard()->mimeData()));
}

void PictureArea::takeLater(const OfferedPicture& offer) {
    QMetaObject::invokeMethod(
        this,
        [this, offer] {
            // Never inside a server action's wait: a drop made before it runs once the action has ended.
            WorkerAction::whenIdle(this, [this, offer] {
                if (take)
                    take(offer);
            });
        },
        Qt::QueuedConnection);
}

bool PictureArea::eventFilter(QObject* watched, QEvent* event) {
    if (watched != m_area)
        return false;
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        auto* drag = static_cast<QDropEvent*>(event);
        if (!offersPicture(drag->mimeData()))
            return false;
        drag->acceptProposedAction();
        return true;
    }
    case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        if (!offersPicture(drop->mimeData()))
            return false;
        // The data belongs to the drag: read it now, load it once the drop is over.
        takeLater(offeredPicture(drop->mimeData()));
        drop->acceptProposedAction();
        return true;
    }
    case QEvent::ContextMenu: {
        QMenu menu(m_area);
        menu.addAction(m_copy);
        menu.addAction(m_paste);
        m_copy->setEnabled(hasPicture && hasPicture());
        m_paste->setEnabled(offersPicture(QGuiApplication::clipboard()->mimeData()));
        menu.exec(static_cast<QContextMenuEvent*>(event)->globalPos());
        // The keys stay live whatever the menu showed.
        m_copy->setEnabled(true);
        m_paste->setEnabled(true);
        return true;
    }
    case QEvent::ToolTip:
        if (toolTip)
            QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), toolTip(), m_area);
        return true;
    default:
        return false;
    }
}
