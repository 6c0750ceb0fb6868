// Conversions between the logic's std::string (UTF-8) and Qt's QString, the
// one place windows and adapters take them from.
#pragma once

#include <QString>
#include <QStringList>
#include <string>
#include <vector>

namespace fm {

inline QString toQ(const std::string& text) {
    return QString::fromStdString(text);
}

inline std::string fromQ(const QString& text) {
    return text.toStdString();
}

inline std::vector<std::string> fromQ(const QStringList& texts) {
    std::vector<std::string> out;
    out.reserve(static_cast<std::size_t>(texts.size()));
    for (const QString& text : texts)
        out.push_back(text.toStdString());
    return out;
}

// Texts that arrive from browsers and servers are 8-bit: UTF-8 when they are
// valid UTF-8, else Latin-1 (a byte per character, so nothing is dropped).
inline QString fromWireText(const std::string& text) {
    const QString utf8 = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    if (utf8.contains(QChar::ReplacementCharacter) &&
        text.find("\xEF\xBF\xBD") == std::string::npos)
        return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
    return utf8;
}

}  // namespace fm
