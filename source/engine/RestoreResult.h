#pragma once

#include <juce_core/juce_core.h>

#include <utility>
#include <vector>

namespace kx3
{
/** What a restore made of saved data: whether all of it was taken and, if not, why.

    Each message is a whole line as the plug-in logs it. A note reports something the restore
    worked around (the data was still taken); a refusal names a part that was not taken, which
    leaves what that part would have replaced as it was. */
class RestoreResult
{
public:
    enum class Kind
    {
        note,
        refusal
    };

    struct Message
    {
        Kind kind;
        juce::String text;
    };

    static RestoreResult refused (juce::String why)
    {
        RestoreResult result;
        result.addRefusal (std::move (why));
        return result;
    }

    void addNote (juce::String text) { messages.push_back ({ Kind::note, std::move (text) }); }
    void addRefusal (juce::String text) { messages.push_back ({ Kind::refusal, std::move (text) }); }

    void append (const RestoreResult& other)
    {
        messages.insert (messages.end(), other.messages.begin(), other.messages.end());
    }

    /** True when every part of the data was taken (notes aside). */
    bool wasTaken() const noexcept
    {
        for (const auto& message : messages)
            if (message.kind == Kind::refusal)
                return false;

        return true;
    }

    /** The first refusal's text, or an empty string when everything was taken. */
    juce::String firstRefusal() const
    {
        for (const auto& message : messages)
            if (message.kind == Kind::refusal)
                return message.text;

        return {};
    }

    const std::vector<Message>& getMessages() const noexcept { return messages; }

private:
    std::vector<Message> messages;
};

} // namespace kx3
