// A window's control by its objectName, as tests find them; a missing control
// ends the test run at once with its name, rather than a null dereference later.
#pragma once

#include <QObject>
#include <QString>
#include <QtGlobal>

namespace fm::test {

template <class T>
T* control(const QObject* parent, const char* name) {
    T* found = parent->findChild<T*>(QString::fromLatin1(name));
    if (!found)
        qFatal("no control %s", name);
    return found;
}

}  // namespace fm::test
