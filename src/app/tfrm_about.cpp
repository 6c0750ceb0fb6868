#include "app/tfrm_about.h"

#include <QDesktopServices>
#include <QFont>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/app_icon.h"
#include "ui/help_window.h"
#include "ui/maker_pages.h"

namespace fm {
namespace {

QLabel* makeLabel(QWidget* parent, const char* name, const QString& text) {
    auto* l = new QLabel(text, parent);
    l->setObjectName(QLatin1String(name));
    return l;
}

QString link(const QString& href, const QString& text) {
    return QStringLiteral("<a href=\"%1\">%2</a>").arg(href.toHtmlEscaped(), text.toHtmlEscaped());
}

}  // namespace

TfrmAbout::TfrmAbout(QWidget* parent)
    : QDialog(parent), openUrl_([](const QUrl& url) { return QDesktopServices::openUrl(url); }) {
    setObjectName(QStringLiteral("frmAbout"));
    setWindowTitle(QStringLiteral("About Fetchmoor"));
    setWindowIcon(programIcon());

    auto* icon = makeLabel(this, "imgIcon", QString());
    icon->setPixmap(programPixmap(64));
    icon->setAlignment(Qt::AlignTop | Qt::AlignHCenter);

    auto* product = makeLabel(this, "lblProduct", QLatin1String(kProductName));
    QFont big = product->font();
    big.setPointSizeF(big.pointSizeF() * 1.6);
    big.setBold(true);
    product->setFont(big);
    auto* version = makeLabel(this, "lblVersion", QLatin1String(kProductVersion));
    auto* maker = makeLabel(this, "lblMaker", QStringLiteral("%1").arg(QLatin1String(kMakerName)));
    auto* web = makeLabel(
        this, "lblWeb",
        link(QStringLiteral("#") + QLatin1String(kMakerHomePage), QLatin1String(kMakerHost)));
    auto* mail = makeLabel(
        this, "lblEmail",
        link(QStringLiteral("mailto:") + QLatin1String(kMakerEmail), QLatin1String(kMakerEmail)));
    for (QLabel* l : {web, mail}) {
        l->setTextFormat(Qt::RichText);
        l->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
        connect(l, &QLabel::linkActivated, this, &TfrmAbout::linkActivated);
    }

    auto* ok = new QPushButton(QStringLiteral("&OK"), this);
    ok->setObjectName(QStringLiteral("cmdOK"));
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &TfrmAbout::cmdOKClick);

    auto* text = new QVBoxLayout;
    text->setSpacing(4);
    text->addWidget(product);
    text->addWidget(version);
    text->addSpacing(10);
    text->addWidget(maker);
    text->addWidget(web);
    text->addWidget(mail);
    text->addStretch(1);

    auto* top = new QHBoxLayout;
    top->setSpacing(16);
    top->addWidget(icon);
    top->addLayout(text, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(ok);

    auto* all = new QVBoxLayout(this);
    all->setContentsMargins(18, 18, 18, 12);
    all->addLayout(top);
    all->addSpacing(8);
    all->addLayout(buttons);
    all->setSizeConstraint(QLayout::SetFixedSize);
}

void TfrmAbout::cmdOKClick() {
    close();
}

void TfrmAbout::linkActivated(const QString& link) {
    // "#topic": a page of the manual.
    if (link.startsWith(QLatin1Char('#'))) {
        help::showTopic(link.mid(1));
        return;
    }
    // A desktop without a browser or mail program is not worth a message here.
    if (openUrl_)
        openUrl_(QUrl(link));
}

}  // namespace fm
