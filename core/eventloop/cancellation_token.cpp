/*
 * Gives a token and its copies one flag on the heap: create allocates it, cancel sets it through
 * any copy, and no method clears it again, so a new job needs a new token.
 */
#include "core/eventloop/cancellation_token.h"

#include "core/log/kdebug.h"

#include <cstdio>

CancellationToken CancellationToken::create()
{
    CancellationToken token;
    token.m_flag = std::make_shared<std::atomic<bool>>(false);
    return token;
}

void CancellationToken::cancel()
{
    if (!m_flag) {
        KDebug() << "CancellationToken::cancel() called on null token";
        return;
    }
    // The release store pairs with the acquire load in isCancelled: a job that sees the flag also
    // sees what the cancelling thread wrote before it.
    m_flag->store(true, std::memory_order_release);
}
