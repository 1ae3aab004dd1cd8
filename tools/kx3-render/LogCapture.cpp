/*
 * Sends each juce::Logger message to the innermost LogCapture active on the writing thread, or to
 * stderr when there is none. Captures nest per thread: each constructor pushes itself onto a
 * thread-local chain and its destructor restores the one before it, so on any thread captures must
 * end in the reverse order they began.
 */
#include "LogCapture.h"

#include <iostream>
#include <mutex>

namespace kx3::render
{
namespace
{
    thread_local LogCapture* activeCapture = nullptr;
    thread_local juce::StringArray* activeLines = nullptr;

    class ThreadRoutingLogger final : public juce::Logger
    {
    public:
        void logMessage (const juce::String& message) override
        {
            if (activeLines != nullptr)
                activeLines->add (message);
            else
                std::cerr << message << std::endl;
        }
    };

    ThreadRoutingLogger& routingLogger()
    {
        // Never destroyed: JUCE may still log while static objects are being torn down.
        static auto* logger = new ThreadRoutingLogger();
        return *logger;
    }
} // namespace

void LogCapture::installLogger()
{
    static std::once_flag once;
    // call_once makes concurrent first constructions install the logger only once.
    std::call_once (once, [] { juce::Logger::setCurrentLogger (&routingLogger()); });
}

LogCapture::LogCapture()
{
    installLogger();
    previous = activeCapture;
    activeCapture = this;
    activeLines = &lines;
}

LogCapture::~LogCapture()
{
    activeCapture = previous;
    activeLines = previous != nullptr ? &previous->lines : nullptr;
}

} // namespace kx3::render
