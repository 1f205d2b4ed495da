// SPDX-License-Identifier: GPL-3.0-or-later
// A name or status message as Pidgin passes it on from any peer: read as text, bounded.
#include "FuzzSupport.h"
#include "PurpleMapping.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString markup = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    const QString text = PurpleMapping::plainText(markup);
    FuzzSupport::check(text.size() <= PurpleMapping::maxText, "a text longer than the bound");
    // Text that is plain already stays as it is.
    if (!markup.contains(u'<') && !markup.contains(u'&') && !markup.contains(u'\r') && !markup.contains(u'\n')
        && markup.size() <= PurpleMapping::maxText)
        FuzzSupport::check(text == markup, "plain text was changed");
    return 0;
}
