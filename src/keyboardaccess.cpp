#include "keyboardaccess.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStackedWidget>
#include <QStyle>
#include <QStyleOptionButton>

#include <algorithm>
#include <cmath>

namespace {

// Return, or the keypad's Enter, with no modifier: what a dialog's button
// takes as a press. With Ctrl, Alt or Shift the key is left to others.
bool pressesLikeSpace(const QKeyEvent *event)
{
    const bool enterKey = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    return enterKey && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
}

// The keys that a button takes as a press: Space (and Select), as Qt's
// buttons do, and Return and Enter through this filter.
bool pressesButtons(const QKeyEvent *event)
{
    return event->key() == Qt::Key_Space || event->key() == Qt::Key_Select
        || pressesLikeSpace(event);
}

// WCAG 2.x relative luminance of an sRGB colour.
qreal relativeLuminance(const QColor &colour)
{
    const auto linear
        = [](qreal c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    return 0.2126 * linear(colour.redF()) + 0.7152 * linear(colour.greenF())
        + 0.0722 * linear(colour.blueF());
}

qreal contrastRatio(const QColor &a, const QColor &b)
{
    const qreal la = relativeLuminance(a);
    const qreal lb = relativeLuminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The rounded rectangle `inset` pixels inside `edge`, whose corners keep the
// same centres as the edge's, so that the bands have an even width.
QPainterPath insetOutline(const QRectF &edge, qreal radius, qreal inset)
{
    QPainterPath path;
    const qreal r = std::max<qreal>(0, radius - inset);
    path.addRoundedRect(edge.adjusted(inset, inset, -inset, -inset), r, r);
    return path;
}

QPainterPath band(const QRectF &edge, qreal radius, qreal from, qreal width)
{
    return insetOutline(edge, radius, from).subtracted(insetOutline(edge, radius, from + width));
}

} // namespace

KeyboardAccess::KeyboardAccess(QWidget *window)
    : QObject(window)
    , window(window)
{ }

void KeyboardAccess::addButton(QAbstractButton *button, int cornerRadius)
{
    cornerRadii.insert(button, cornerRadius);
    button->installEventFilter(this);
}

void KeyboardAccess::focusFirstControlOnPageChange(
    QStackedWidget *pages, const QList<QWidget *> &firstControls)
{
    for (QWidget *control : firstControls)
        pageFirstControls.append(control);
    connect(pages, &QStackedWidget::currentChanged, this, [this](int index) {
        if (QWidget *control = pageFirstControls.value(index))
            control->setFocus(Qt::OtherFocusReason);
    });
}

bool KeyboardAccess::eventFilter(QObject *watched, QEvent *event)
{
    // Only buttons are watched, but a button being destroyed still gets
    // events once it is no longer one.
    auto *button = qobject_cast<QAbstractButton *>(watched);
    if (!button)
        return false;
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
        return keyEvent(button, static_cast<QKeyEvent *>(event));
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        setKeyboardFocus(false);
        return false;
    case QEvent::Paint:
        return paintWithRing(button, static_cast<QPaintEvent *>(event));
    default:
        return false;
    }
}

bool KeyboardAccess::keyEvent(QAbstractButton *button, QKeyEvent *event)
{
    if (event == forwarded)
        return false; // sent below, for the button itself
    const bool stillHeld = continuesHold(event);
    rememberRelease(event);
    if (event->type() == QEvent::KeyPress)
        setKeyboardFocus(true);
    if (stillHeld) {
        event->accept(); // the key pressed the button when it went down
        return true;
    }
    if (!pressesLikeSpace(event))
        return false;
    // The button's own handling of Space, auto-repeat and all; this filter
    // passes Space on untouched.
    QKeyEvent space(event->type(), Qt::Key_Space, event->modifiers() & ~Qt::KeypadModifier,
        QStringLiteral(" "), event->isAutoRepeat(), event->count());
    const QPointer<KeyboardAccess> alive(this); // a press may close the window, and this with it
    forwarded = &space;
    QCoreApplication::sendEvent(button, &space);
    if (alive)
        forwarded = nullptr;
    event->setAccepted(space.isAccepted());
    return true;
}

// An X server repeats a held key as a release and a press, each a copy of
// the key's event with the same time stamp, written to the program one after
// the other. Qt marks the two as repeated only if the press has already
// reached it when it handles the release; on a busy machine they often come
// apart, and Qt reports a release and a new press. So a press of the key
// that the last key event let go, at the time of that release or within
// stillHeldWithinMs of it, is taken as the key still held down. The
// platform's times are compared where both events have them; Qt's bridge to
// screen readers passes key events on without them, and then the times at
// which the two arrived are.
bool KeyboardAccess::continuesHold(const QKeyEvent *event) const
{
    if (event->type() != QEvent::KeyPress || !lastRelease || event->key() != lastRelease->key
        || event->modifiers() != lastRelease->modifiers)
        return false;
    const bool platformTimes = event->timestamp() != 0 && lastRelease->timestamp != 0;
    const qint64 gap = platformTimes ? qint64(event->timestamp() - lastRelease->timestamp)
                                     : lastRelease->sinceArrival.elapsed();
    return gap >= 0 && gap < stillHeldWithinMs;
}

void KeyboardAccess::rememberRelease(const QKeyEvent *event)
{
    lastRelease.reset();
    if (event->type() != QEvent::KeyRelease || !pressesButtons(event))
        return;
    lastRelease = Release { event->key(), event->modifiers(), event->timestamp(), {} };
    lastRelease->sinceArrival.start();
}

void KeyboardAccess::setKeyboardFocus(bool fromKeyboard)
{
    if (window->testAttribute(Qt::WA_KeyboardFocusChange) == fromKeyboard)
        return;
    window->setAttribute(Qt::WA_KeyboardFocusChange, fromKeyboard);
    // The focus itself stays where it is: only its looks change.
    if (QWidget *focused = window->focusWidget())
        focused->update();
}

bool KeyboardAccess::wearsRing(const QAbstractButton *button) const
{
    return button->hasFocus() && window->testAttribute(Qt::WA_KeyboardFocusChange);
}

bool KeyboardAccess::paintWithRing(QAbstractButton *button, QPaintEvent *event)
{
    if (!wearsRing(button))
        return false; // painted by the button alone, pixel for pixel as ever
    // The button paints itself first (a direct call, past this filter), then
    // the ring goes on top, within the same paint event. The ring takes the
    // place of the style's own focus frame (Fusion's is a pale tint over the
    // button, with square corners), which the style draws only while the
    // window has the attribute.
    window->setAttribute(Qt::WA_KeyboardFocusChange, false);
    static_cast<QObject *>(button)->event(event);
    window->setAttribute(Qt::WA_KeyboardFocusChange, true);
    paintRing(button);
    return true;
}

void KeyboardAccess::paintRing(QAbstractButton *button) const
{
    // Where the button's sheet paints it: inside its margins (Play's are
    // 110 pixels wide), on the whole widget for the others.
    QStyleOptionButton option;
    option.initFrom(button);
    const QRectF edge
        = button->style()->subElementRect(QStyle::SE_PushButtonBevel, &option, button);
    const qreal radius = cornerRadii.value(button);

    // The sheet's background colour is the button's palette colour.
    const QColor fill = button->palette().color(QPalette::Button);
    const bool darkFill = contrastRatio(fill, Qt::white) > contrastRatio(fill, Qt::black);

    QPainter painter(button);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(band(edge, radius, 0, ringBand), QColor(Qt::black));
    if (darkFill)
        painter.fillPath(band(edge, radius, ringBand, ringBand), QColor(Qt::white));
}
