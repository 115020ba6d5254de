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

// To be called right after the widget is made, before anything about it
// changes: Qt makes a widget's interface when it first reports a change of
// it (whether anyone listens or not), and keeps it with the role it had.
void setAccessibleRole(QWidget *widget, QAccessible::Role role);
