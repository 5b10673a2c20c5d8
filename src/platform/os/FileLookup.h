#pragma once

class String;

/// Assets and scripts name files as they were written on a case-insensitive system. Returns
/// the path of the file that `path` names: the path itself when it exists as written,
/// otherwise the first existing path whose components match without regard to letter case
/// ('\' counts as a separator); the path unchanged when nothing matches. Any thread.
String findFileIgnoringCase(const String& path);
