#pragma once

#include <QString>
#include <QtGlobal>

// 0 for English, 1000 for Arabic: every text is the table entry of its id plus this offset.
extern qint16 LanguageOffset;

// The table entry of exactly this id (no offset added); empty for an id the table lacks.
QString LoadResString(int id);

// The entry of id in the current language.
inline QString resText(int id)
{
    return LoadResString(id + LanguageOffset);
}

inline bool isArabic()
{
    return LanguageOffset != 0;
}

// Every "%s" replaced by value.
QString fillIn(const QString& text, const QString& value);

// A path, an address or a reason set apart from the sentence around it, so that it keeps its own
// reading order inside an Arabic sentence.
inline QString isolated(const QString& text)
{
    return QChar(0x2068) + text + QChar(0x2069);
}
