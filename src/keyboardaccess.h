// Keyboard use of the launcher window, beyond what Qt gives every widget.
//
// - Return and Enter (the keypad's) press the focused button as Space does:
//   down on the key press, `pressed` once, then `released` and `clicked` on
//   the release; auto-repeated keys press nothing again. A key held down
//   presses once also where its repeats reach Qt unmarked (X11 on a busy
//   machine): a press of the key let go within stillHeldWithinMs before is
//   the key still held.
// - When a page of the stacked widget is shown, by whatever means, its first
//   control takes the focus, so that a screen reader announces the new page
//   with it.
// - The focused button wears a ring while the focus is the keyboard's, and
//   only then: Qt's window attribute WA_KeyboardFocusChange, which Qt sets
//   on Tab and Shift+Tab, is also set by any key pressed on a button and
//   cleared by a mouse press on one. A player who only uses the mouse never
//   sees the ring, nor do pictures of the window.
//
// The ring runs along the button's painted edge, inside it: a black band
// against the window or panel around the button, and on a dark fill (where
// black would not stand out from the fill) a white band within it. Each band
// differs from whatever it touches by far more than 3:1 (WCAG's contrast
// ratio): black by 21:1 from white and 18:1 from the panel's #f0f0f0, 7:1
// from Play's coral and 8:1 from the info button's lavender; white by 14:1
// from the dark buttons' #272727 (12:1 from #373737 under the mouse).
#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>

#include <optional>

class QAbstractButton;
class QKeyEvent;
class QPaintEvent;
class QStackedWidget;
class QWidget;

class KeyboardAccess : public QObject
{
public:
    // Serves buttons of `window`, which owns it.
    explicit KeyboardAccess(QWidget *window);

    // `cornerRadius` is the radius in pixels of the button's painted corners,
    // which its style sheet sets; the ring follows it.
    void addButton(QAbstractButton *button, int cornerRadius);

    // Whenever `pages` shows its page i, firstControls[i] takes the focus.
    void focusFirstControlOnPageChange(
        QStackedWidget *pages, const QList<QWidget *> &firstControls);

    // Width of each of the ring's bands, in pixels.
    static constexpr int ringBand = 2;

    // A press of a key that presses buttons, this soon after the same key
    // was let go, is that key still held down, and presses nothing.
    static constexpr qint64 stillHeldWithinMs = 50;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool keyEvent(QAbstractButton *button, QKeyEvent *event);
    bool continuesHold(const QKeyEvent *event) const;
    void rememberRelease(const QKeyEvent *event);
    bool paintWithRing(QAbstractButton *button, QPaintEvent *event);
    void setKeyboardFocus(bool fromKeyboard);
    bool wearsRing(const QAbstractButton *button) const;
    void paintRing(QAbstractButton *button) const;

    // The last key event, when it let go of a key that presses buttons.
    struct Release
    {
        int key;
        Qt::KeyboardModifiers modifiers;
        quint64 timestamp; // the platform's time in milliseconds; 0: none given
        QElapsedTimer sinceArrival;
    };

    QWidget *window;
    QHash<const QObject *, int> cornerRadii;
    QList<QPointer<QWidget>> pageFirstControls;
    std::optional<Release> lastRelease;
    const QKeyEvent *forwarded = nullptr; // the Space of a Return, on its way
};
