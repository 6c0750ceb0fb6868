// The program's message boxes: Enter presses the button the question names.
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QtTest>
#include <optional>

#include "platform/qt_prompter.h"

namespace fm {

class QtPrompterTest : public QObject {
    Q_OBJECT

  private slots:
    void enterPressesTheDefaultButton_data() {
        QTest::addColumn<int>("buttons");
        QTest::addColumn<int>("named");  // a PromptAnswer, or -1 for none
        QTest::addColumn<int>("expectedDefault");
        QTest::addColumn<int>("expectedAnswer");
        const auto row = [](const char* name, PromptButtons buttons,
                            std::optional<PromptAnswer> named, QMessageBox::StandardButton button,
                            PromptAnswer answer) {
            QTest::newRow(name) << int(buttons) << (named ? int(*named) : -1) << int(button)
                                << int(answer);
        };
        row("Yes/No, No named", PromptButtons::YesNo, PromptAnswer::No, QMessageBox::No,
            PromptAnswer::No);
        row("Yes/No, Yes named", PromptButtons::YesNo, PromptAnswer::Yes, QMessageBox::Yes,
            PromptAnswer::Yes);
        row("Yes/No/Cancel, No named", PromptButtons::YesNoCancel, PromptAnswer::No,
            QMessageBox::No, PromptAnswer::No);
        row("Yes/No/Cancel, Cancel named", PromptButtons::YesNoCancel, PromptAnswer::Cancel,
            QMessageBox::Cancel, PromptAnswer::Cancel);
        row("OK/Cancel, Cancel named", PromptButtons::OkCancel, PromptAnswer::Cancel,
            QMessageBox::Cancel, PromptAnswer::Cancel);
        // Nothing named: the first button.
        row("Yes/No, none named", PromptButtons::YesNo, std::nullopt, QMessageBox::Yes,
            PromptAnswer::Yes);
        row("OK/Cancel, none named", PromptButtons::OkCancel, std::nullopt, QMessageBox::Ok,
            PromptAnswer::Ok);
        // A button the box does not show cannot be pressed: the first one is the default.
        row("Yes/No, Cancel named", PromptButtons::YesNo, PromptAnswer::Cancel, QMessageBox::Yes,
            PromptAnswer::Yes);
    }
    void enterPressesTheDefaultButton() {
        QFETCH(int, buttons);
        QFETCH(int, named);
        QFETCH(int, expectedDefault);
        QFETCH(int, expectedAnswer);

        QMessageBox* seen = nullptr;
        int defaultSeen = QMessageBox::NoButton;
        // The box is modal; look for it from the loop it runs, until it shows.
        QTimer finder;
        finder.setInterval(10);
        connect(&finder, &QTimer::timeout, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || !box->isVisible())
                return;
            finder.stop();
            seen = box;
            defaultSeen = box->standardButton(box->defaultButton());
            QTest::keyClick(box, Qt::Key_Return);
            // Enter pressed nothing: end the box, so the answer shows the fault.
            if (box->isVisible())
                box->done(QMessageBox::NoButton);
        });
        finder.start();

        QtPrompter prompter;
        const PromptAnswer answer = prompter.ask(
            "Confirm File Replace", "Replace it?", PromptIcon::Warning, PromptButtons(buttons),
            named < 0 ? std::nullopt : std::optional(PromptAnswer(named)));
        finder.stop();
        QVERIFY(seen);
        QCOMPARE(defaultSeen, expectedDefault);
        QCOMPARE(int(answer), expectedAnswer);
    }

    // Outside text (an argument, a file name from a server) is shown as it is:
    // never taken for markup, never bold, no image loaded from a path in it.
    void outsideTextShowsLiterally_data() {
        QTest::addColumn<bool>("question");
        QTest::newRow("message") << false;
        QTest::newRow("question") << true;
    }
    void outsideTextShowsLiterally() {
        QFETCH(bool, question);
        const std::string outside = "<img src=\"/etc/hostname\"><b>x</b>";
        int format = -1;
        QString labelText;
        int labelFormat = -1;
        QTimer finder;
        finder.setInterval(10);
        connect(&finder, &QTimer::timeout, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || !box->isVisible())
                return;
            finder.stop();
            format = box->textFormat();
            if (auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))) {
                labelText = label->text();
                labelFormat = label->textFormat();
            }
            box->done(QMessageBox::Ok);
        });
        finder.start();

        QtPrompter prompter;
        if (question)
            prompter.ask("Download Failed", "Could not save " + outside, PromptIcon::Error,
                         PromptButtons::Ok);
        else
            prompter.message(outside);
        finder.stop();
        QCOMPARE(format, int(Qt::PlainText));
        QCOMPARE(labelFormat, int(Qt::PlainText));
        QCOMPARE(labelText.toStdString(), question ? "Could not save " + outside : outside);
    }
};

}  // namespace fm

QTEST_MAIN(fm::QtPrompterTest)
#include "qt_prompter_test.moc"
