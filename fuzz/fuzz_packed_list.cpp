// SPDX-License-Identifier: GPL-3.0-or-later
// A list as another program on the bus sends it: never a crash, never a read past its end, and
// what is taken is one whole list.
#include "FuzzSupport.h"
#include "PackedList.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    QStringList addresses, names;
    QList<int> states;
    if (!PackedList::unpack(bytes, &addresses, &names, &states)) {
        FuzzSupport::check(addresses.isEmpty() && names.isEmpty() && states.isEmpty(), "a refused list left members behind");
        return 0;
    }
    FuzzSupport::check(addresses.size() == names.size() && names.size() == states.size(), "the three columns differ in length");
    // Packed again and read back, it is the same list (broken UTF-8 has become U+FFFD by now).
    QStringList addresses2, names2;
    QList<int> states2;
    FuzzSupport::check(PackedList::unpack(PackedList::pack(addresses, names, states), &addresses2, &names2, &states2),
                       "a list packed by us is refused");
    FuzzSupport::check(addresses2 == addresses && names2 == names && states2 == states, "the list changed on its way round");
    return 0;
}
