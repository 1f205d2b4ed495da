// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QRegularExpression>
#include <QString>

// The literals of a C++ source that would reach a user as they stand: string literals among
// the arguments of the calls that set what a window shows or says (texts, titles, tool tips,
// what a screen reader reads, boxes, the program's own failures). A literal counts only when it
// holds a word (two letters in a row, escapes aside); comments are left out.
struct ShownLiteral {
    int line = 0;
    QString call;
    QString literal;
    bool operator==(const ShownLiteral&) const = default;
};

namespace ShownLiterals {

// The source with every comment blanked out, line breaks kept; literals stay as they are.
inline QString withoutComments(const QString& source)
{
    QString out = source;
    const qsizetype n = source.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = source.at(i);
        if (c == u'"' || c == u'\'') {
            for (++i; i < n && source.at(i) != c && source.at(i) != u'\n'; ++i) {
                if (source.at(i) == u'\\')
                    ++i;
            }
        } else if (c == u'/' && i + 1 < n && source.at(i + 1) == u'/') {
            for (; i < n && source.at(i) != u'\n'; ++i)
                out[i] = u' ';
        } else if (c == u'/' && i + 1 < n && source.at(i + 1) == u'*') {
            const qsizetype end = source.indexOf(QLatin1String("*/"), i + 2);
            const qsizetype last = end < 0 ? n : end + 2;
            for (; i < last; ++i) {
                if (source.at(i) != u'\n')
                    out[i] = u' ';
            }
            --i;
        }
    }
    return out;
}

// Where the bracket opened at `open` closes; -1 when it does not.
inline qsizetype closing(const QString& code, qsizetype open)
{
    const QChar left = code.at(open);
    const QChar right = left == u'(' ? u')' : u'}';
    int depth = 0;
    for (qsizetype i = open; i < code.size(); ++i) {
        const QChar c = code.at(i);
        if (c == u'"' || c == u'\'') {
            for (++i; i < code.size() && code.at(i) != c; ++i) {
                if (code.at(i) == u'\\')
                    ++i;
            }
        } else if (c == left) {
            ++depth;
        } else if (c == right && --depth == 0) {
            return i;
        }
    }
    return -1;
}

// The string literals in a stretch of code, as written between their quotes.
inline QStringList literalsIn(const QString& code)
{
    QStringList out;
    for (qsizetype i = 0; i < code.size(); ++i) {
        const QChar c = code.at(i);
        if (c == u'\'') {
            for (++i; i < code.size() && code.at(i) != u'\''; ++i) {
                if (code.at(i) == u'\\')
                    ++i;
            }
        } else if (c == u'"') {
            const qsizetype start = i + 1;
            for (++i; i < code.size() && code.at(i) != u'"'; ++i) {
                if (code.at(i) == u'\\')
                    ++i;
            }
            out.append(code.mid(start, i - start));
        }
    }
    return out;
}

inline bool holdsWord(const QString& literal)
{
    static const QRegularExpression escape(QStringLiteral(R"(\\(x[0-9A-Fa-f]+|u[0-9A-Fa-f]{4}|U[0-9A-Fa-f]{8}|.))"));
    static const QRegularExpression word(QStringLiteral("[A-Za-z]{2}"));
    QString plain = literal;
    plain.replace(escape, QStringLiteral(" "));
    return plain.contains(word);
}

inline QList<ShownLiteral> find(const QString& source)
{
    static const QRegularExpression call(QStringLiteral(
        R"(\b(setText|setToolTip|setWindowTitle|setWindowIconText|setAccessibleName|setAccessibleDescription|)"
        R"(setTitle|setPlaceholderText|setStatusTip|setWhatsThis|setItemText|setTabText|setHeaderTexts|)"
        R"(setPictureName|setStanding|setLabelText|addItem|addItems|addAction|addMenu|showMessage|)"
        R"(MessageBox::show|MessageBox::showListing|ShowProblemBox|ShowErrorBox|ShowListBox|)"
        R"(MessengerError(?:\s+\w+)?)\s*[({])"));
    const QString code = withoutComments(source);
    QList<ShownLiteral> out;
    for (auto it = call.globalMatch(code); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        const qsizetype open = m.capturedEnd() - 1;
        const qsizetype close = closing(code, open);
        if (close < 0)
            continue;
        const int line = int(code.left(m.capturedStart()).count(u'\n')) + 1;
        QString name = m.captured(1);
        if (name.startsWith(QLatin1String("MessengerError")))
            name = QStringLiteral("MessengerError");
        for (const QString& literal : literalsIn(code.mid(open + 1, close - open - 1))) {
            if (holdsWord(literal))
                out.append({line, name, literal});
        }
    }
    return out;
}

} // namespace ShownLiterals
