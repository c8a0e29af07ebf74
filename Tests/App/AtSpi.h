#pragma once

// Reads what a running app publishes to assistive technology, as a screen reader does: over the
// session's accessibility bus (AT-SPI), through the registry's list of applications. Needs a
// session bus with the AT-SPI bus launcher (scripts/xvfb-run-tests.sh starts one when
// XVFB_SESSION_BUS is set). AtSpiEndToEndTest drives the real app with a reader at hand.
#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QList>
#include <QObject>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QThread>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "EndToEndSupport.h"

namespace meterlark::testing {

// One object of an application's accessible tree: its bus name and its path there.
struct AccessibleRef {
    QString service;
    QString path;

    // A child that the application could not hand out is published as this path.
    bool isNull() const { return service.isEmpty() || path == QLatin1String("/org/a11y/atspi/null"); }
    friend bool operator==(const AccessibleRef&, const AccessibleRef&) = default;
};

// What the applications announced: objects that became shown, as a screen reader hears of a menu
// that opens (the application's tree leaves menus out).
class AtSpiShowings : public QObject {
    Q_OBJECT

  public:
    QList<AccessibleRef> shown;

  public slots:
    void stateChanged(const QDBusMessage& message) {
        const QList<QVariant> arguments = message.arguments();
        if (arguments.size() < 2 || arguments[0].toString() != QLatin1String("showing") ||
            arguments[1].toInt() != 1)
            return;
        shown.push_back({message.service(), message.path()});
    }
};

class AtSpi {
  public:
    static constexpr int kCallTimeoutMs = 3000;

    // Turns assistive technology on for the session, as a screen reader does when it starts, and
    // connects to the accessibility bus. Null when the session has no such bus.
    static std::unique_ptr<AtSpi> connect() {
        QDBusConnection session = QDBusConnection::sessionBus();
        if (!session.isConnected()) return nullptr;
        QDBusMessage enable = QDBusMessage::createMethodCall(
            QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
            QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Set"));
        enable << QStringLiteral("org.a11y.Status") << QStringLiteral("IsEnabled")
               << QVariant::fromValue(QDBusVariant(true));
        if (session.call(enable, QDBus::Block, kCallTimeoutMs).type() == QDBusMessage::ErrorMessage)
            return nullptr;
        const QDBusMessage address = session.call(
            QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                           QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress")),
            QDBus::Block, kCallTimeoutMs);
        if (address.type() != QDBusMessage::ReplyMessage || address.arguments().isEmpty()) return nullptr;
        QDBusConnection bus = QDBusConnection::connectToBus(address.arguments().first().toString(),
                                                            QStringLiteral("meterlark-a11y"));
        if (!bus.isConnected()) return nullptr;
        return std::unique_ptr<AtSpi>(new AtSpi(std::move(bus)));
    }

    // The root of the application that process `pid` published, once the registry lists it.
    std::optional<AccessibleRef> application(qint64 pid, int timeoutMs = 10000) const {
        const AccessibleRef registry{QStringLiteral("org.a11y.atspi.Registry"),
                                     QStringLiteral("/org/a11y/atspi/accessible/root")};
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < timeoutMs) {
            for (const AccessibleRef& app : children(registry)) {
                if (!app.isNull() && processOf(app.service) == pid) return app;
            }
            QThread::msleep(100);
        }
        return std::nullopt;
    }

    QList<AccessibleRef> children(const AccessibleRef& object) const {
        QList<AccessibleRef> found;
        const QDBusMessage reply =
            call(object, QStringLiteral("org.a11y.atspi.Accessible"), QStringLiteral("GetChildren"), {});
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return found;
        const QDBusArgument list = reply.arguments().first().value<QDBusArgument>();
        list.beginArray();
        while (!list.atEnd()) {
            QString service;
            QDBusObjectPath path;
            list.beginStructure();
            list >> service >> path;
            list.endStructure();
            found.push_back({service, path.path()});
        }
        list.endArray();
        return found;
    }

    QString name(const AccessibleRef& object) const {
        return property(object, QStringLiteral("org.a11y.atspi.Accessible"), QStringLiteral("Name"))
            .toString();
    }

    // The role as AT-SPI names it: "push button", "menu item", "separator", "text", …
    QString roleName(const AccessibleRef& object) const {
        const QDBusMessage reply =
            call(object, QStringLiteral("org.a11y.atspi.Accessible"), QStringLiteral("GetRoleName"), {});
        return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()
                   ? reply.arguments().first().toString()
                   : QString();
    }

    // Whether the object has the keyboard focus.
    bool isFocused(const AccessibleRef& object) const { return hasState(object, 12); }

    // Whether the object can be used (not greyed out).
    bool isEnabled(const AccessibleRef& object) const { return hasState(object, 8); }

    // Gives the object the keyboard focus, as a screen reader's user moves to it.
    bool focus(const AccessibleRef& object) const {
        const QDBusMessage reply =
            call(object, QStringLiteral("org.a11y.atspi.Component"), QStringLiteral("GrabFocus"), {});
        return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty() &&
               reply.arguments().first().toBool();
    }

    // Where the object is on the screen.
    std::optional<QRect> extents(const AccessibleRef& object) const {
        const QDBusMessage reply = call(object, QStringLiteral("org.a11y.atspi.Component"),
                                        QStringLiteral("GetExtents"), {QVariant::fromValue(uint(0))});
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return std::nullopt;
        const QDBusArgument box = reply.arguments().first().value<QDBusArgument>();
        int x = 0, y = 0, width = 0, height = 0;
        box.beginStructure();
        box >> x >> y >> width >> height;
        box.endStructure();
        return QRect(x, y, width, height);
    }

    // The first object under `root`, depth first, that `match` accepts.
    std::optional<AccessibleRef> find(const AccessibleRef& root,
                                      const std::function<bool(const AccessibleRef&)>& match) const {
        for (const AccessibleRef& child : children(root)) {
            if (child.isNull()) continue;
            if (match(child)) return child;
            if (auto deeper = find(child, match)) return deeper;
        }
        return std::nullopt;
    }

    std::optional<AccessibleRef> findNamed(const AccessibleRef& root, const QString& role,
                                           const QString& name) const {
        return find(root, [&](const AccessibleRef& object) {
            return roleName(object) == role && (name.isNull() || this->name(object) == name);
        });
    }

    // Listens, from now on, for objects that the applications show. The applications announce
    // them only once someone has registered for the event with the registry.
    bool listenForShowings() {
        QDBusMessage registration = QDBusMessage::createMethodCall(
            QStringLiteral("org.a11y.atspi.Registry"), QStringLiteral("/org/a11y/atspi/registry"),
            QStringLiteral("org.a11y.atspi.Registry"), QStringLiteral("RegisterEvent"));
        registration << QStringLiteral("object:state-changed:showing") << QStringList() << QString();
        if (bus_.call(registration, QDBus::Block, kCallTimeoutMs).type() == QDBusMessage::ErrorMessage)
            return false;
        return bus_.connect(QString(), QString(), QStringLiteral("org.a11y.atspi.Event.Object"),
                            QStringLiteral("StateChanged"), &showings_, SLOT(stateChanged(QDBusMessage)));
    }

    // The first object with this role that the application shows from now on.
    std::optional<AccessibleRef> waitForShown(const AccessibleRef& application, const QString& role,
                                              int timeoutMs = 5000) {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < timeoutMs) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
            while (!showings_.shown.isEmpty()) {
                const AccessibleRef object = showings_.shown.takeFirst();
                if (object.service == application.service && roleName(object) == role) return object;
            }
        }
        return std::nullopt;
    }

    // Performs the object's first action (a button's press), as a screen reader's user does.
    bool press(const AccessibleRef& object) const {
        const QDBusMessage reply = call(object, QStringLiteral("org.a11y.atspi.Action"),
                                        QStringLiteral("DoAction"), {QVariant::fromValue(0)});
        return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty() &&
               reply.arguments().first().toBool();
    }

  private:
    explicit AtSpi(QDBusConnection bus) : bus_(std::move(bus)) {}

    // Whether the object is in the state of AT-SPI's number `state` (one of the first 32).
    bool hasState(const AccessibleRef& object, uint state) const {
        const QDBusMessage reply =
            call(object, QStringLiteral("org.a11y.atspi.Accessible"), QStringLiteral("GetState"), {});
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return false;
        const QDBusArgument words = reply.arguments().first().value<QDBusArgument>();
        QList<uint> states;
        words >> states;
        return !states.isEmpty() && (states.first() & (1u << state));
    }

    QDBusMessage call(const AccessibleRef& object, const QString& interface, const QString& method,
                      const QList<QVariant>& arguments) const {
        QDBusMessage message = QDBusMessage::createMethodCall(object.service, object.path, interface, method);
        message.setArguments(arguments);
        return bus_.call(message, QDBus::Block, kCallTimeoutMs);
    }

    QVariant property(const AccessibleRef& object, const QString& interface, const QString& name) const {
        const QDBusMessage reply = call(object, QStringLiteral("org.freedesktop.DBus.Properties"),
                                        QStringLiteral("Get"), {interface, name});
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return {};
        return reply.arguments().first().value<QDBusVariant>().variant();
    }

    qint64 processOf(const QString& service) const {
        QDBusMessage message = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetConnectionUnixProcessID"));
        message << service;
        const QDBusMessage reply = bus_.call(message, QDBus::Block, kCallTimeoutMs);
        return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()
                   ? reply.arguments().first().toLongLong()
                   : -1;
    }

    QDBusConnection bus_;
    AtSpiShowings showings_;
};

// The real app, as in AppEndToEndTest, and a reader of what it publishes; skipped without one.
class AtSpiEndToEndTest : public AppEndToEndTest {
  protected:
    void SetUp() override {
        AppEndToEndTest::SetUp();
        if (IsSkipped()) return;
        atSpi_ = AtSpi::connect();
        if (!atSpi_) GTEST_SKIP() << "needs a session bus with AT-SPI (run through the harness)";
    }

    std::unique_ptr<AtSpi> atSpi_;
};

}  // namespace meterlark::testing
