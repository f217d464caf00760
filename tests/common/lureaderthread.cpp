// SPDX-License-Identifier: LGPL-2.1-or-later
#include "lureaderthread.h"

// Work posted to m_context runs in m_thread's event loop, so run() must precede stop().
LuReaderThread::LuReaderThread()
{
    m_thread.start();
    m_context.moveToThread(&m_thread);
}

LuReaderThread::~LuReaderThread()
{
    stop();
}

void LuReaderThread::stop()
{
    m_thread.quit();
    m_thread.wait();
}
