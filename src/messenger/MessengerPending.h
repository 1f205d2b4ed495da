// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "MessengerError.h"

#include <QDBusPendingReply>

#include <memory>
#include <optional>

class MessengerLinkPrivate;

// A question sent to the messenger at once and answered when taken, so that several travel
// together instead of one after the other. take() waits for the answer and fails as the
// blocking call would have, with the same error.
template <typename T>
class MessengerPending {
public:
    MessengerPending() = default;
    // Sends the call, or keeps the refusal of a messenger known not to answer for take().
    template <typename Send>
    MessengerPending(std::shared_ptr<MessengerLinkPrivate> link, Send&& send);

    T take();

private:
    std::shared_ptr<MessengerLinkPrivate> m_link;
    QDBusPendingReply<T> m_reply;
    std::optional<MessengerError> m_refused;
};

extern template class MessengerPending<int>;
extern template class MessengerPending<QString>;
