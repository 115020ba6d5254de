#include "accessiblerole.h"

#include <QAccessibleWidget>
#include <QHash>
#include <QWidget>

namespace {

// The widgets given a role of their own. Entries go when their widget emits
// destroyed(), which QWidget does at the start of its destructor: from then
// on Qt's own factory answers for it, and refuses a widget being destroyed.
QHash<const QObject *, QAccessible::Role> &chosenRoles()
{
    static QHash<const QObject *, QAccessible::Role> roles;
    return roles;
}

// Asked before Qt's factory (the last installed factory is asked first), for
// the object's class and then for each base class in turn: it answers at the
// most derived class already.
QAccessibleInterface *interfaceWithChosenRole(const QString &, QObject *object)
{
    const auto chosen = chosenRoles().constFind(object);
    if (chosen == chosenRoles().constEnd())
        return nullptr;
    return new QAccessibleWidget(static_cast<QWidget *>(object), chosen.value());
}

} // namespace

void setAccessibleRole(QWidget *widget, QAccessible::Role role)
{
    QAccessible::installFactory(interfaceWithChosenRole); // once: repeats are ignored
    if (!chosenRoles().contains(widget))
        QObject::connect(widget, &QObject::destroyed, [widget] { chosenRoles().remove(widget); });
    chosenRoles().insert(widget, role);
}
