// The launcher window's form: pointers to every widget and layout of the
// window, filled by setupUi. The widgets belong to the window through Qt's
// parent-child ownership; the form owns nothing.
#pragma once

#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <QStackedWidget>
#include <QWidget>

class MainWindowForm
{
public:
    QWidget *centralwidget;
    QStackedWidget *stackedWidget;
    QWidget *page_1; // catalogue page, stack index 0
    QGridLayout *gridLayout;
    QPushButton *Lumen_Drift;
    QPushButton *Tin_Harbor;
    QPushButton *Pip_The_Pebble;
    QPushButton *Cometas;
    QPushButton *Zan_Racer;
    QPushButton *Sing_Along_Home;
    QLabel *Title;
    QWidget *page_2; // game page, stack index 1
    QGridLayout *gridLayout_2;
    QFrame *frame_2;
    QPushButton *ActionButton;
    QPushButton *Uninstall;
    QPushButton *InfoButton;
    QLabel *Version;
    QFrame *frame;
    QPushButton *GoBack;

    // Builds the widget tree on the window, sets texts and style sheets,
    // leaves the game page current and sets up the keyboard's use of the
    // window (KeyboardAccess) with Play focused.
    void setupUi(QMainWindow *MainWindow);
    // The visible texts, and the names and descriptions that assistive
    // technology reads where the visible texts say too little.
    void retranslateUi(QMainWindow *MainWindow);
};
