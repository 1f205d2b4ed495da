// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QStringList>

// A whole list as GetListPacked carries it (in a sealed memory file, PackedFile), in one block
// of bytes: a count, then per member its address and name in UTF-8, each after its length in
// bytes, and its state; every number a little-endian 32-bit integer. A long list then goes
// over as one block, with no text to check on the way, and is read with one pass per text.
namespace PackedList {

QByteArray pack(const QStringList& addresses, const QStringList& names, const QList<int>& states);
// False, with the lists left empty, when the bytes are not one whole list in that form.
bool unpack(QByteArrayView bytes, QStringList* addresses, QStringList* names, QList<int>* states);

}
