#pragma once

#include <QKeyCombination>
#include <QObject>

#include <functional>
#include <vector>

class QWidget;

// Keys of a window that act only when the focused control leaves them unused: a key that means something
// in an edit or a memo (moving its cursor, scrolling it) stays with that control. The keypad modifier is
// ignored, so the keypad's Page Up works like the main one.
class FallbackKeys final : public QObject {
    Q_OBJECT
public:
    // Some keys mean something in any text control by habit (Ctrl+Home: to the start of the text) even where
    // the control leaves them unused; such keys do nothing while an edit or a memo has the focus.
    enum class InText { Acts, Kept };

    explicit FallbackKeys(QWidget* window);

    void add(QKeyCombination key, std::function<void()> action, InText inText = InText::Acts);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* m_window;
    struct Key {
        QKeyCombination key;
        std::function<void()> action;
        InText inText;
    };
    std::vector<Key> m_keys;
};
