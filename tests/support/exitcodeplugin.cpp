// exitcode: a Qt generic plugin that has the program it is loaded into end
// its event loop with a given exit code when its last window is closed, as a
// program that ends with a failure does. It is loaded into an unchanged
// executable through Qt's own plugin variables:
//
//   QT_PLUGIN_PATH=<dir holding generic/> QT_QPA_GENERIC_PLUGINS=exitcode:<code>
//
// Qt loads generic plugins once the platform plugin is up, on every platform.
#include <QGenericPlugin>
#include <QGuiApplication>

class ExitCodePlugin : public QGenericPlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "exitcodeplugin.json")

public:
    QObject *create(const QString &key, const QString &parameter) override
    {
        bool isNumber = false;
        const int exitCode = parameter.toInt(&isNumber);
        if (key != QLatin1String("exitcode") || !isNumber)
            return nullptr; // Qt then warns that there is no such plugin
        auto *watcher = new QObject;
        connect(qGuiApp, &QGuiApplication::lastWindowClosed, watcher,
            [exitCode] { QCoreApplication::exit(exitCode); });
        return watcher;
    }
};

#include "exitcodeplugin.moc"
