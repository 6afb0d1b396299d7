// Property dumps: one object per record, every record a line of integers
// followed by the object's three texts with their lengths.
//
//   form  header                          leading number   tilt, roll  escape
//   0     none                            none             no          CR DEL
//   1     "propdump version 1"            none             no          CR DEL
//   2     none                            the dump's tag   no          CR DEL
//   3     "propdump version 3"            none             yes         version 3
//   4     none                            the dump's tag   yes         version 3
//   5     1999 extended (+ "Linebreak=")  object Number    no          CR DEL
//   6     2002 extended (+ "Linebreak=")  object Number    yes         CR DEL
//   7+    none                            none             no          version 3
//
// A record: [leading] owner timestamp WE altitude NS yaw [tilt roll] then the
// lengths of the escaped model, description and action, a blank, and the three
// escaped texts with nothing between them. Escaped line breaks hold a CR, so a
// dump read into lines splits such records; the record reader joins them.
// Escaped line breaks read back as CR LF, whichever break was written. A text
// in the DEL-letter form that earlier versions wrote is still read.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "world/rwx.h"

namespace qv {

class TStringList;
class TextFileWindow;

extern const char* const kPropdumpHeaderV1;       // "propdump version 1"
extern const char* const kPropdumpHeaderV3;       // "propdump version 3"
extern const char* const kPropdumpHeaderExt1999;  // form 5
extern const char* const kPropdumpHeaderExt2002;  // form 6

bool PropdumpHasLeadingNumber(TqvPropdumpFormat form);
bool PropdumpHasTiltRoll(TqvPropdumpFormat form);
bool PropdumpUsesV3Escape(TqvPropdumpFormat form);

// In one pass from the left, every line break (CR LF, LF CR, a lone CR or LF)
// becomes CR DEL (bytes 13, 127). Other bytes, DEL too, stay.
std::string EscapePropdumpLineBreaks(const std::string& text);
// The same, but CR LF and LF CR become bytes 128, 127.
std::string EscapePropdumpLineBreaksV3(const std::string& text);

// The record of one object; empty for an absent one. leadingNumber is written
// by forms 2 and 4; forms 5 and 6 write the object's Number.
std::string FormatPropdumpRecord(const TqvRWX* object, TqvPropdumpFormat form, std::int32_t leadingNumber);

// Reads the record starting at list[index], joining continuation lines, and
// gives it normalised (integers in plain decimal, one blank, the data cut to
// the sum of the lengths). Empty when the record is bad: a field that is not a
// 32-bit integer, a negative length, or lengths that run past the record (into
// a line that begins a record of its own, or past the end of the list); then
// problem, when given, says which. index always moves past what was read, by
// at least one line, and never past a line that begins a record.
std::string ReadPropdumpRecord(const TStringList& list, int& index, TqvPropdumpFormat form,
                               std::string* problem = nullptr);

// Clears the object and fills it from a record as ReadPropdumpRecord gives it.
// The leading number becomes the location tag (and the Number in forms 5, 6);
// values are stored unwrapped and texts unescaped but not cut. False when the
// record breaks off; what was read so far stays.
bool ParsePropdumpRecord(TqvRWX& object, const std::string& record, TqvPropdumpFormat form);

// The form of a loaded dump, and whether its first record reads. Tries the
// headers (forms 5, 6, 1, 3), then a first record read as form 2, then as
// form 4, else form 0. Never throws.
bool DetectPropdumpFormat(const TStringList* list, TqvPropdumpFormat& form);
// The same of a text file's bytes, cut into lines where TStringList::SetText
// cuts them.
bool DetectPropdumpTextFormat(std::string_view text, TqvPropdumpFormat& form);

// A line-break token as writers and readers use it: its first two characters;
// a shorter token counts as none.
std::string PropdumpToken(const std::string& token);

// Reads a whole dump in the given form and hands every object read to take,
// in file order. Header lines of forms 5 and 6 may set the line-break token,
// which then becomes CR LF in each description and action (stored again
// through the setters; the Number is kept). A line that holds no readable
// record (blank lines and a leading header aside) goes to refused, when given,
// with its line number from 1 and what was wrong with it.
void ReadPropdumpObjects(const TStringList& list, TqvPropdumpFormat form,
                         const std::function<void(std::unique_ptr<TqvRWX>)>& take,
                         const std::function<void(int, const std::string&)>& refused = nullptr);
// The same of a text file's bytes, with the same objects, line numbers and
// reasons as of its lines; each line is read where it lies, never copied.
void ReadPropdumpTextObjects(std::string_view text, TqvPropdumpFormat form,
                             const std::function<void(std::unique_ptr<TqvRWX>)>& take,
                             const std::function<void(int, const std::string&)>& refused = nullptr);

// The same of a text file read a window at a time, with the same objects,
// line numbers and reasons as of its whole bytes; no copy of the file is
// made. When the file fails midway (file.Failed()), what was read is to be dropped.
bool DetectPropdumpFileFormat(TextFileWindow& file, TqvPropdumpFormat& form);
void ReadPropdumpFileObjects(TextFileWindow& file, TqvPropdumpFormat form,
                             const std::function<void(std::unique_ptr<TqvRWX>)>& take,
                             const std::function<void(int, const std::string&)>& refused = nullptr);

// One of the header lines a dump may begin with.
bool IsPropdumpHeader(std::string_view line);

// The header lines a writer puts first. The build queue's writer writes the
// headers of forms 1, 3, 5 and 6; the collections' writers leave out form 6's
// (withForm6Header false). token: as given to PropdumpToken.
void AppendPropdumpHeader(TqvPropdumpFormat form, const std::string& token, bool withForm6Header,
                          const std::function<void(const std::string&)>& emit);
// The record with every CR DEL replaced by the token (when there is one).
std::string ApplyPropdumpToken(std::string record, const std::string& token);

// Clears target and writes a whole dump (headers of forms 1, 3, 5 and 6) of
// every TqvRWX attached to the source's entries, in list order; others are
// skipped. True when at least one object was written; false for an absent list.
bool WritePropdumpList(const TStringList* source, TStringList* target, TqvPropdumpFormat form,
                       std::int32_t leadingNumber, const std::string& token);

}  // namespace qv
