#include <QApplication>

#include <clocale>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // Dates are written in the user's short date format.
    std::setlocale(LC_ALL, "");
    QApplication::setApplicationName(QStringLiteral("Fetchmoor"));
    QApplication::setQuitOnLastWindowClosed(false);
    return QApplication::exec();
}
