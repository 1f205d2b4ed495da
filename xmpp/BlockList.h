// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QSet>
#include <QStringList>

class InputChecks;
class XmlView;

// The XEP-0191 block list, in the server's order.
class BlockList {
public:
    const QStringList& items() const { return m_order; }
    bool contains(const QString& key) const { return m_set.contains(key); }
    bool add(const QString& key);
    bool remove(const QString& key);
    void clear();
    // The items of a <blocklist/>, <block/> or <unblock/>; an unblock without items lifts every
    // block. True when the list changed.
    bool apply(const XmlView& element, bool block, InputChecks& checks);

private:
    QStringList m_order;
    QSet<QString> m_set;
};
