// The command words that edit a bot's copy of its world's attributes (sky,
// fog, water, clouds, light, rights, texts and switches), converting and
// checking their arguments first. Nothing reaches the world until the copy is
// sent ("ChangeAttributes").
#pragma once

#include <cstdint>
#include <string>

namespace qv {

class TStringList;

// Applies one attribute word (any case) with its argument text to the
// name=value list. buildNumber is the world's build (it decides "Rating").
// True when the word is an attribute word, whether or not its argument could
// be used: an argument that does not convert changes nothing.
bool EditWorldAttribute(const std::string& word, const std::string& args, std::int32_t buildNumber,
                        TStringList& attributes);

// The number of attribute words EditWorldAttribute knows.
int WorldAttributeWordCount();

}  // namespace qv
