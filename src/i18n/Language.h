// SPDX-License-Identifier: GPL-3.0-or-later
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

// The same, in Arabic only: in an English sentence a path or an address reads as it stands.
inline QString embedded(const QString& text)
{
    return isArabic() ? isolated(text) : text;
}

// Text from outside (a contact's name or address, a messenger's sentence) as Corvello shows it.
// An explicit embedding or override (U+202A to U+202E) reorders the text without showing it, so
// "gpj.exe" may pass for "exe.jpg": each one is shown as an escape such as "<U+202E>". An isolate
// (U+2066 to U+2069) stays when it is closed on the same line; a lone one is escaped too, since
// an open initiator would draw in what follows the text and a lone PDI would end the isolate
// that holds it. Marks (LRM, RLM, ALM) open nothing and stay. Only what is shown changes: the
// stored text keeps every character. Text without such controls comes back as it is.
// Inside a sentence the result goes through isolated() as well; alone in a cell or a label it
// is a paragraph of its own, where an isolate would only change how Arabic and mixed names read.
QString displayed(const QString& text);
