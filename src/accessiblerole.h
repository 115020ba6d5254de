// Accessible roles chosen per widget.
//
// Qt's widget factory gives every widget of a class one accessible role: a
// QFrame is a "frame" (AT-SPI's role for a window), a QStackedWidget a
// "layered pane", a plain QWidget a "filler". Screen readers announce the
// first two as containers of their own, and take an unnamed frame inside a
// window for the window. setAccessibleRole() gives one widget another role;
// the widget keeps its class, its place in the tree and its looks.
#pragma once

#include <QAccessible>

class QWidget;

// Must be called before assistive technology first asks about `widget`,
// i.e. while the window is being built: an interface that Qt has already
// handed out is replaced, and a client that kept it would see it vanish.
void setAccessibleRole(QWidget *widget, QAccessible::Role role);
