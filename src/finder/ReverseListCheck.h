// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

// Whether a contact-list address is missing from the reverse list. Exact comparison: letter case
// counts and nothing is trimmed, so "Ann@Example.com" is missing when only "ann@example.com"
// lists the user. A set, so the finder's work grows with the sum of the two lists, not their product.
class ReverseListCheck {
public:
    void reserve(qsizetype size) { m_reverse.reserve(size); }
    void add(const QString& reverseAddress) { m_reverse.insert(reverseAddress); }
    bool missing(const QString& contactAddress) const { return !m_reverse.contains(contactAddress); }

private:
    QSet<QString> m_reverse;
};
