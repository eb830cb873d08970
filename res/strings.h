// Every text the user sees, in one place, in Simplified Chinese and in English
// (platform/core/text.h): the dialog speaks Chinese, corvidpak the language of its locale. The
// texts marked "fixed" are the tool's historical wording and their Chinese is kept to the unit;
// their English is for corvidpak alone.
#pragma once

#include "platform/core/text.h"

namespace corvid::text {

// --- fixed ---
inline constexpr Text kUnpackStatusPrefix{u"解包中：\r\n正在处理文件：  ",
                                          u"Unpacking:\r\nProcessing file:  "};         // 15 units
// The line break and space at the end belong to the fixed wording: seven characters, then "\n" and
// " ", make the nine units. Trimming them as stray white space would change the count.
inline constexpr Text kUnpackFinished{u"文件解压完成！\n ", u"Unpacking complete.\n "}; // 9 units
// The English matches kUnpackFinished apart from its tail, but the Chinese differs (解包完成 here,
// 文件解压完成 there), so the two cannot share one constant.
inline constexpr Text kUnpackDoneStatus{u"解包完成！", u"Unpacking complete."};
inline constexpr Text kFileReadFailed{u"文件读取失败！\n ", u"Cannot read the file.\n "}; // 9 units
// Has no "\n " at its end, unlike kUnpackFinished and kFileReadFailed; the fixed texts differ in
// this and are not to be made uniform.
inline constexpr Text kCompressFailed{u"压缩时发生错误！", u"An error occurred while compressing."};
inline constexpr Text kPackFinished{u"新的pak包已经创建！", u"The new archive has been created."};
inline constexpr Text kGreeting{u"请按左边的按钮进行解包操作。", u"Press the button on the left to unpack an archive."};
inline constexpr Text kChooseOutputFolder{u"请设置解压文件存放目录", u"Choose the folder to unpack into"};

// --- ours: failures the historical texts had no words for ---
// Unpack
inline constexpr Text kManifestUnreadable{u"无法读取清单文件：", u"Cannot read the manifest: "}; // + path + reason
// A text that a path follows brings its own spacing: the full-width colon needs none after it, the
// English colon has a space. Without that space the English would run into the path.
inline constexpr Text kManifestDamaged{u"清单文件已损坏：", u"The manifest is damaged: "};       // + path + detail
inline constexpr Text kRootNameInvalid{u"清单中的根目录名无效：",
                                       u"The root folder name in the manifest is not valid: "};
// The English puts the count in brackets so that one wording fits any number: "failed entries (1)"
// reads as well as "failed entries (5)". Chinese has no plural to care for. The "\n" at the end
// starts the list below the headline.
inline constexpr Text kUnpackFinishedWithErrors{u"解包结束，但有 %1 个条目失败：\n",
                                                u"Unpacking finished with failed entries (%1):\n"}; // %1 = count
inline constexpr Text kUnpackStopped{u"解包已中止。", u"Unpacking stopped."};
// Counts what a shortened list leaves out, not the total: if 20 of 25 failures are listed, %1 is
// 5. kMoreWarnings works the same way for warnings.
inline constexpr Text kMoreFailures{u"……另有 %1 个失败条目。", u"…more failed entries: %1."};
// Entries written as a reader of the format writes them, although the archive breaks a rule there.
inline constexpr Text kUnpackFinishedWithWarnings{u"解包完成，但有 %1 个警告：\n",
                                                  u"Unpacking finished with warnings (%1):\n"}; // %1 = count
// Worded as an addition because it continues a message that already reported failures. When there
// are warnings alone, kUnpackFinishedWithWarnings is the headline, and its Chinese says 完成
// (completed) where the one for failures says 结束 (ended).
inline constexpr Text kUnpackWarningsToo{u"另有 %1 个警告：\n", u"Warnings as well (%1):\n"};   // after failures
inline constexpr Text kMoreWarnings{u"……另有 %1 个警告。", u"…more warnings: %1."};
// For warnings that do not announce themselves. Whole-sentence texts such as kCliPackMediaInMedia
// open with their own "Warning:", so putting this in front of one of those would say it twice.
inline constexpr Text kWarningPrefix{u"警告：", u"warning: "};
// A kWarn text about damaged data names the finding and then the outcome: the file was written all
// the same. That outcome is what separates it from the kReason texts about data, after which the
// entry counts as failed.
inline constexpr Text kWarnChecksumWrong{u"数据的校验和不符，已按解压出的数据写出",
                                         u"the data's checksum is wrong; written as it decompressed"};
// Kept apart from a wrong checksum because it says less against the data. In a zlib stream the
// checksum follows the compressed data, so a stream cut off just there can still yield every byte,
// with nothing left to check them by.
inline constexpr Text kWarnChecksumMissing{u"数据缺少校验和，已按解压出的数据写出",
                                           u"the data has no checksum; written as it decompressed"};
// Concerns the limit of the disk being written to, which may count bytes: 100 Chinese characters
// take 300 bytes in UTF-8, too many for a file system that allows 255. kReasonNameTooLong is the
// other limit, 65535 characters, and is met when packing.
inline constexpr Text kReasonNameTooLongForDisk{u"名称超过文件系统允许的长度，无法创建",
                                                u"the name is longer than the file system allows; cannot create it"};
// An entry's name can itself contain folders. If the archive does not list such a folder, the
// entry fails; the folder is not made up for its sake.
inline constexpr Text kReasonFolderNotInArchive{u"名称中的文件夹不在包中，无法创建",
                                                u"a folder in the name is not in the archive; cannot create it"};
// A warning and not a failure, since one file of that name does result: with MAIN.LAYOUT followed
// by Main.Layout in one folder, the content of the second is what remains. Packing treats the same
// clash as a reason to refuse, see kReasonNameCaseTwin.
inline constexpr Text kWarnDuplicateName{u"同一文件夹中已有此名称（不区分大小写），以后出现的条目为准",
                                         u"the folder already holds this name (case ignored); the later entry wins"};
// A folder holds a name (case ignored) either as a file or as a folder, as on the game's file
// system: the entry met later that would make the other kind fails.
inline constexpr Text kReasonNameIsFolder{
    u"同一文件夹中已有同名的文件夹（不区分大小写），无法创建此文件",
    u"the folder already holds a folder of this name (case ignored); cannot create the file"};
inline constexpr Text kReasonNameIsFile{
    u"同一文件夹中已有同名的文件（不区分大小写），无法创建此文件夹",
    u"the folder already holds a file of this name (case ignored); cannot create the folder"};
// The stated size is wrong but the stream itself is whole. A record claiming 500 compressed bytes
// with 400 left in the file still decompresses if its stream ends within those 400. Where the
// record cannot be read at all, kReasonRecordOutside is the text.
inline constexpr Text kWarnBodyPastEnd{
    u"数据记录的压缩大小超出数据文件末尾，已按解压出的数据写出",
    u"the record's compressed size runs past the end of the data file; written as it decompressed"};
// Per-entry reasons
inline constexpr Text kReasonClimbsOut{u"名称指向输出文件夹之外，已拒绝",
                                       u"the name points outside the output folder; refused"};
inline constexpr Text kReasonBadName{u"名称无法用作路径", u"the name cannot be used as a path"};
inline constexpr Text kReasonCannotIdentify{u"无法确定文件的身份", u"the file's identity cannot be read"};
// Reading the archive and replacing it are separate steps, and another update may finish between
// them. Replacing it then would throw that update away, so the text reports a refusal and makes
// clear that the files on disk were left alone.
inline constexpr Text kPackArchiveChanged{u"存档在读取之后已被改动（也许是另一次更新），未替换任何文件：",
                                          u"the archive was changed after it was read (another update, perhaps); "
                                          u"nothing was replaced: "};
// Such names have a meaning to the tool: temporary files of a broken-off run get removed
// (kCliLeftoverRemoved), and a commit record stands for a replacement still to be completed
// (kReplaceUnfinished). An entry unpacked under one of them could be mistaken for either.
inline constexpr Text kReasonOurOwnName{u"名称与本工具的临时文件或提交记录相同，已拒绝",
                                        u"named like a temporary file or commit record of this tool; refused"};
inline constexpr Text kReasonRecordOutside{u"数据记录超出数据文件范围", u"the data record lies outside the data file"};
inline constexpr Text kReasonBadStream{u"数据无法解压", u"the data does not decompress"};
// The declared size acts as a ceiling on the output, so a small record cannot grow without bound
// on the disk. This wording covers too much data, not too little; kVerifySizeMismatch gives both
// figures and fits either direction.
inline constexpr Text kReasonStreamTooLong{u"解压后的数据超过声明的大小",
                                           u"the data decompresses to more than its declared size"};
inline constexpr Text kReasonCreateFolder{u"无法创建文件夹", u"cannot create the folder"};
inline constexpr Text kReasonWriteFile{u"无法写入文件", u"cannot write the file"};
inline constexpr Text kReasonReadData{u"无法读取数据文件", u"cannot read the data file"};
inline constexpr Text kReasonUnexpected{u"意外错误", u"unexpected error"};
// The 1 GiB is written out by hand in both languages and has to change together with
// kMaxManifestSize. It limits reading; for writing, kReasonManifestFull gives the much lower 8
// MiB. By these two limits a manifest of 20 MiB can be read, but packing would not produce one.
inline constexpr Text kReasonManifestOverCap{
    u"文件大于 1 GiB，超过清单的大小上限",
    u"the file is larger than 1 GiB, the limit for a manifest"};                                  // kMaxManifestSize
inline constexpr Text kDataFileUnreadable{u"无法读取数据文件：", u"Cannot read the data file: "}; // + path + reason
inline constexpr Text kArchiveBusy{
    u"这个包正被另一个 Corvid 命令使用，请稍后再试：",
    u"Another Corvid command is using this archive; try again later: "}; // + path + reason
// The worse of two outcomes after an interrupted replacement. kPackReplaceInterrupted promises
// that the next opening completes it; this text is for when that completion is impossible, so it
// hands the decision to the user and names the record to look at.
inline constexpr Text kReplaceUnfinished{
    u"上次替换这个包时被中断，留下的提交记录无法完成，请检查后删除它：",
    u"The last replacement of this archive was interrupted, and the commit record it left cannot be completed; check "
    u"it, then delete it: "}; // + record path + reason
inline constexpr Text kOutputFolderUnusable{u"无法使用输出文件夹：",
                                            u"Cannot use the output folder: "}; // + path + reason
// Reports a check made before anything is written, hence the promise that nothing was unpacked.
// Once writing has begun that promise no longer holds: kReasonNoSpaceForEntry then speaks of one
// entry, and kReasonDiskFull of the end of the run.
inline constexpr Text kOutputTooSmall{
    u"输出文件夹所在的磁盘空间不足，没有解包任何文件：",
    u"Not enough space on the output folder's disk; nothing was unpacked: "}; // + path + figures
inline constexpr Text kReasonSpaceFigures{u"需要 %1 字节，可用 %2 字节", u"%1 bytes needed, %2 bytes free"};
// A file system can run out of room for further files while bytes are still free, as when it has a
// fixed number of inodes. That is a second condition beside kReasonSpaceFigures, and thousands of
// tiny files can meet it first.
inline constexpr Text kReasonEntryFigures{u"需要创建 %1 个文件和文件夹，文件系统只能再容纳 %2 个",
                                          u"%1 files and folders to create, room for %2 more on the file system"};
// A manifest that breaks off: what came before is unpacked, this is reported once.
inline constexpr Text kReasonManifestBreaks{
    u"清单在第 %1 字节处中断（%2），其后的条目无法读取",
    u"the manifest breaks off at byte %1 (%2); the entries after it cannot be read"};
// The kBreak texts fill %2 of kReasonManifestBreaks, so they are phrases without capital or full
// stop: "the manifest breaks off at byte 1200 (an entry count runs past the end of the file); the
// entries after it cannot be read".
inline constexpr Text kBreakFolderPath{u"文件夹路径超出文件末尾", u"a folder path runs past the end of the file"};
inline constexpr Text kBreakEntryCount{u"条目数超出文件末尾", u"an entry count runs past the end of the file"};
inline constexpr Text kBreakEntryRecord{u"条目记录超出文件末尾", u"an entry record runs past the end of the file"};
inline constexpr Text kBreakEntryName{u"条目名称超出文件末尾", u"an entry name runs past the end of the file"};
inline constexpr Text kBreakDataOffset{u"数据偏移超出文件末尾", u"a data offset runs past the end of the file"};
// What was given is not an archive, said as it is.
inline constexpr Text kReasonNotAManifest{u"这不是资源包的清单：第 %1 字节处就已超出文件末尾",
                                          u"this is not an archive's manifest: the file ends before byte %1"};
// The manifest's name is the whole data file name with ".MAN" added, not the extension exchanged:
// DATA.PAK goes with DATA.PAK.MAN, and DATA.MAN would not be found. The text offers two causes
// because a missing neighbour does not show which one applies.
inline constexpr Text kReasonNoManifest{
    u"旁边没有它的清单（数据文件名加上“.MAN”）：这不是资源包，或者清单没有一起复制过来",
    u"there is no manifest beside it (the data file's name plus \".MAN\"): this is not an archive, or its manifest was "
    u"not copied along"};
inline constexpr Text kArchiveIsAFolder{u"这是一个文件夹，请给出数据文件（.PAK）的路径：",
                                        u"This is a folder; give the path of the data file (.PAK): "}; // + path
// States two facts, that a manifest was given and that its data file is absent, so it suits an
// argument for which both are true.
inline constexpr Text kArchiveIsAManifest{
    u"这是清单（.MAN），而它旁边没有对应的数据文件；请给出数据文件（.PAK）的路径：",
    u"This is a manifest (.MAN) with no data file beside it; give the path of the data file (.PAK): "}; // + path
// corvidpak: an archive argument that names no archive, said the same way by every command
inline constexpr Text kArchiveMissing{u"没有这个文件：", u"There is no such file: "}; // + path
// Ends in a question because the near match is a suggestion and not a substitution: for DATA typed
// where DATA.PAK lies, the user is asked and has to run the command again.
inline constexpr Text kArchiveMissingPakBeside{u"没有这个文件：%1；旁边有“%2”，是要用它吗？",
                                               u"There is no such file: %1; \"%2\" is beside it: is that the one?"};
// A separator at the end makes a path name a folder, so "DATA.PAK/" does not reach the file
// DATA.PAK although it exists. The text names the separator, which is easy to overlook after shell
// completion.
inline constexpr Text kArchiveFileAsFolder{
    u"这是一个文件，不是文件夹；请去掉末尾的路径分隔符：",
    u"This is a file, not a folder; give it without the path separator at its end: "}; // + path
// The manifest, %2, comes before the data file, %1, in both languages, so arguments go by number
// and not by position. For DATA.PAK the English ends: no manifest "DATA.PAK.MAN" beside it:
// DATA.PAK.
inline constexpr Text kArchiveWithoutManifest{
    u"这不是资源包：旁边没有它的清单“%2”：%1",
    u"This is not an archive: there is no manifest \"%2\" beside it: %1"}; // data file, manifest
// Both placeholders occur twice, first in the explanation and then in the corrected command, where
// their order is reversed. Each occurrence has to be filled: with %1 = mods and %2 = DATA.PAK the
// command reads "corvidpak update DATA.PAK mods".
inline constexpr Text kCliUpdateSwapped{
    u"“%1”是文件夹，“%2”是包：请先给出包，再给出文件夹（corvidpak update %2 %1）。",
    u"\"%1\" is a folder and \"%2\" an archive: give the archive first, then the folder (corvidpak update %2 %1)."};
inline constexpr Text kReasonNoSpaceForEntry{u"磁盘空间不足：需要 %1 字节，可用 %2 字节",
                                             u"not enough disk space: %1 bytes needed, %2 bytes free"};
// Ends the whole run instead of failing one entry, since the entries after it would meet the same
// full disk. The words in brackets cover both shortages, of bytes and of room for more files.
inline constexpr Text kReasonDiskFull{
    u"磁盘已满（没有空间，或不能再创建文件和文件夹），解包在此中止：%1",
    u"the disk is full (no space left, or no room for more files and folders); unpacking stopped here: %1"}; // path
// Following a link found among the output folders would put files wherever it leads, possibly
// outside the output folder. The entry is therefore refused even if the link points at a usable
// folder.
inline constexpr Text kReasonFolderIsLink{u"“%1”是链接，不会写入链接指向的位置",
                                          u"\"%1\" is a link; nothing is written where it points"};
inline constexpr Text kReasonNotAFolder{u"“%1”不是文件夹", u"\"%1\" is not a folder"};
// Verify (corvidpak verify)
inline constexpr Text kVerifySizeMismatch{u"解压后为 %1 字节，数据记录声明为 %2 字节",
                                          u"decompresses to %1 bytes; the data record declares %2 bytes"};
// The second of two comparisons. kVerifySizeMismatch sets the decompressed length against the data
// record; this sets the record against the manifest. If the data and the record both say 1000
// bytes and the manifest 900, the first comparison passes and this one reports.
inline constexpr Text kVerifyEntrySizeMismatch{
    u"数据记录声明为 %1 字节，清单中的文件大小为 %2 字节",
    u"the data record declares %1 bytes; the manifest gives the file %2 bytes"};
// Names the first entry that uses the record, not the one just before it, so if three entries
// share a record, the second and the third both point to the first.
inline constexpr Text kVerifySharedRecord{u"与 %1 共用同一个数据记录",
                                          u"shares its data record with %1"}; // %1 = the first entry's path
inline constexpr Text kVerifyPassed{u"校验通过：共 %1 个文件。", u"Verification passed (files: %1)."};
// The two numbers count different things: one file can have several problems, so %1 may be larger
// than %2 and is not a share of it.
inline constexpr Text kVerifyFailed{u"校验发现 %1 个问题（共 %2 个文件）。",
                                    u"Verification found problems: %1 (files: %2)."};
// corvidpak
inline constexpr Text kCliDescription{
    u"Corvid 资源包工具：解包、列出、校验、比较、打包和更新 .PAK 数据文件及其 .MAN 清单。",
    u"Corvid archive tool: unpack, list, verify, compare, pack and update .PAK data files and their .MAN "
    u"manifests."};
// The root folder is created inside the output folder: an archive with the root MEDIA unpacked
// into "out" gives out/MEDIA/... The folder to pack again is then out/MEDIA and not out, the
// mix-up that kCliPackMediaInMedia warns about.
inline constexpr Text kCliUnpackHelp{u"把数据文件解包到输出文件夹（写入 输出文件夹/<根目录>/...）",
                                     u"Unpack the data file into the output folder (writes OUTDIR/<root folder>/...)"};
// The "/" at the end is what tells a folder from a file in the plain listing, which has no type
// column.
inline constexpr Text kCliListHelp{u"列出包中的文件夹（以 \"/\" 结尾）和文件，每行一个",
                                   u"List the archive's folders (ending in \"/\") and files, one per line"};
inline constexpr Text kCliVerifyHelp{u"解压每个数据记录但不写入，检查大小和校验和",
                                     u"Decompress every data record without writing it, checking sizes and checksums"};
inline constexpr Text kCliJsonHelp{u"输出一个 JSON 数组", u"Print one JSON array"};
// The exact name goes first and the search that ignores case is the fallback. On a file system
// that tells case apart, DATA.PAK beside DATA.PAK.man still opens, but DATA.PAK.MAN wins if both
// exist.
inline constexpr Text kCliArchiveHelp{
    u"数据文件（.PAK）的路径；清单是它后面加上 \".MAN\"（没有这个文件时，取同一文件夹中仅大小写不同的那一个）",
    u"Path of the data file (.PAK); its manifest is that path plus \".MAN\" (or, when there is no such file, the one "
    u"in the same folder whose name differs only in case)"};
inline constexpr Text kCliOutDirHelp{u"输出文件夹（不存在时创建）", u"Output folder (created when missing)"};
inline constexpr Text kCliBadArgument{u"参数不是有效的 UTF-8：", u"The argument is not valid UTF-8: "};
// An empty argument is easily produced by an unset shell variable in quotes. It is refused instead
// of being taken for the current folder, where the files would land unnoticed.
inline constexpr Text kCliEmptyOutDir{u"输出文件夹不能为空。", u"The output folder cannot be empty."};
// An empty PATH is not treated as "everything". Otherwise a script with an unset variable would
// process the whole archive where one file was meant.
inline constexpr Text kCliEmptyPath{u"PATH 不能为空；要处理整个包，请不要给出 PATH。",
                                    u"A PATH cannot be empty; give no PATH for the whole archive."};
// The closing lines of corvidpak unpack: each failure and warning was printed once as it came,
// so the summary counts them and lists none again.
inline constexpr Text kCliUnpackFailedCount{u"解包结束，但有 %1 个条目失败（见上）。",
                                            u"Unpacking finished with failed entries (%1, see above)."}; // %1 = count
inline constexpr Text kCliUnpackWarnedCount{u"解包完成，但有 %1 个警告（见上）。",
                                            u"Unpacking finished with warnings (%1, see above)."}; // %1 = count
inline constexpr Text kCliUnpackWarnedToo{u"另有 %1 个警告（见上）。",
                                          u"Warnings as well (%1, see above)."}; // after failures

// corvidpak unpack and list: a selection of PATHs, list -l
inline constexpr Text kCliPathsHelp{
    u"只处理这些路径：包中的路径（可省略根目录，如 UI/MAIN.LAYOUT）或模式（* 和 ? 匹配一层中的名称，"
    u"** 匹配任意多层）；不区分大小写，\\ 与 / 相同；文件夹包括其下的一切",
    u"Only these paths: archive paths (the root folder may be left out, as in UI/MAIN.LAYOUT) or patterns (* and ? "
    u"match within one name, ** across any number of folders); case is ignored, \\ is /, a folder includes everything "
    u"below it"};
// The ratio is the share saved, not the share left: 1000 bytes compressed to 250 give 75 %, not 25
// %. A higher figure means better compression.
inline constexpr Text kCliLongHelp{
    u"按列显示类型、大小、压缩后大小、压缩率（节省的比例）和路径，最后一行是合计",
    u"Columns of type, size, compressed size, ratio (the share saved) and path, with a total on the last line"};
inline constexpr Text kCliNoMatch{u"包中没有与“%1”匹配的条目",
                                  u"Nothing in the archive matches \"%1\""}; // %1 = the PATH as given
// The column headings differ in width by language. A Chinese character takes two cells in a
// terminal, so 压缩后 is three units but six cells wide, and padding by the number of units would
// push the columns out of line.
inline constexpr Text kListHeadType{u"类型", u"Type"};
inline constexpr Text kListHeadSize{u"大小", u"Size"};
inline constexpr Text kListHeadCompressed{u"压缩后", u"Compressed"};
inline constexpr Text kListHeadRatio{u"压缩率", u"Ratio"};
inline constexpr Text kListHeadPath{u"路径", u"Path"};
inline constexpr Text kListFolderType{u"文件夹", u"folder"};
// Names the thing before the count in English, "files 1, folders 1", so the line needs no singular
// form.
inline constexpr Text kListTotal{u"合计：%1 个文件，%2 个文件夹", u"Total: files %1, folders %2"}; // %1, %2 = counts

// Pack
inline constexpr Text kPackNoFolder{u"请先填写要打包的替换文件夹。", u"Fill in the replacement folder to pack first."};
inline constexpr Text kPackFolderNotFound{u"要打包的文件夹不存在：", u"The folder to pack does not exist: "}; // + path
// A file of ours left by a killed run, found in the folder being packed.
inline constexpr Text kReasonOurTemporary{u"这是 Corvid 上次运行被中断时留下的临时文件，没有打包",
                                          u"a temporary file left by an interrupted Corvid run; not packed"};
inline constexpr Text kPackFolderIsAFile{u"要打包的不是文件夹，而是一个文件：",
                                         u"What was given to pack is a file, not a folder: "}; // + path
// An archive saved inside its own source folder would become part of what is packed, at the latest
// on the next run. The target follows on a line of its own after the "\n".
inline constexpr Text kPackTargetInsideFolder{
    u"新的包不能保存在要打包的文件夹之内：\n",
    u"The new archive cannot be saved inside the folder being packed:\n"}; // + target
// Promises that the existing files are unchanged, so it fits failures that happen before the old
// archive is touched. kPackStopped makes the same promise. Once the replacement has begun,
// kPackReplaceInterrupted has to be used.
inline constexpr Text kPackFailed{
    u"打包失败，没有生成新的包，原有的文件保持不变。\n",
    u"Packing failed; no new archive was made and the existing files are unchanged.\n"}; // + path + "\n" + reason
inline constexpr Text kPackStopped{u"打包已中止，没有生成新的包，原有的文件保持不变。",
                                   u"Packing stopped; no new archive was made and the existing files are unchanged."};
// An archive is two files, data and manifest, which cannot be exchanged in a single step, so an
// interruption can fall between them. The new pair is already complete at that point, and the text
// therefore reports work still to be finished and not a failure.
inline constexpr Text kPackReplaceInterrupted{
    u"新的包已经写好，但替换旧的包时被打断；下次打开这个包时会自动完成替换：\n",
    u"The new archive is written, but replacing the old one was interrupted; the replacement completes the next time "
    u"the archive is opened:\n"}; // + path + "\n" + reason
// corvidpak pack
inline constexpr Text kCliPackMediaInMedia{
    u"警告：“%1”中只有一个 MEDIA 文件夹，包里将是 MEDIA/MEDIA/…，游戏找不到其中的文件；要打包的应是“%2”。",
    u"Warning: \"%1\" holds nothing but a MEDIA folder, so the archive will hold MEDIA/MEDIA/… and the game will not "
    u"find its files; pack \"%2\" instead."};
// ".PAK" is added first and ".MAN" goes on the result: the target "mods" gives mods.PAK and
// mods.PAK.MAN, and the target mods.PAK gives the same two files.
inline constexpr Text kCliPackHelp{
    u"把文件夹打包成新的包：写入 目标（未以 .PAK 结尾时加上 \".PAK\"）和 目标 + \".MAN\"",
    u"Pack a folder into a new archive: writes TARGET (with \".PAK\" added unless it ends in .PAK) and TARGET + "
    u"\".MAN\""};
// The folder's own name does not enter the archive; its content is placed under MEDIA/. Packing
// "mods" with UI/MAIN.LAYOUT in it gives MEDIA/UI/MAIN.LAYOUT, without any trace of "mods".
inline constexpr Text kCliPackFolderHelp{u"要打包的替换文件夹（其内容成为包中的 MEDIA/）",
                                         u"The replacement folder to pack (its content becomes MEDIA/ in the archive)"};
inline constexpr Text kCliPackTargetHelp{u"要写入的数据文件的路径", u"Path of the data file to write"};
inline constexpr Text kCliPackThreadsHelp{
    u"同时压缩文件的线程数（默认：全部处理器核心）",
    u"Number of threads compressing files at once (default: every processor core)"};
// Both libraries write valid zlib streams, but they choose different encodings, so equal input
// gives different bytes. Anyone comparing archives byte for byte has to pack both sides the same
// way. Level, the 32 MiB bound and the exit status are written into the text and must follow the
// code; status 2 agrees with kCliExitStatuses.
inline constexpr Text kCliPackFastHelp{
    u"用 libdeflate 压缩（同为 6 级，CPU 时间约为默认的一半，包的大小相近）：生成的包所有读取本格式的程序都能读取，"
    u"但字节与默认打包不同（默认打包与 zlib 的 compress() 逐字节相同）；超过 32 MiB 的文件仍用 zlib。"
    u"没有 libdeflate 的版本拒绝此选项（退出码 2）",
    u"Compress with libdeflate (also level 6, about half the CPU time, archives of about the same size): every reader "
    u"of the format reads the archive, but its bytes differ from the default pack's (which match zlib's compress() "
    u"byte for byte); files over 32 MiB still use zlib. A build without libdeflate refuses this option (exit status "
    u"2)"};
inline constexpr Text kPackFastUnavailable{
    u"此版本编译时没有 libdeflate，不能使用 --fast（快速压缩）。",
    u"This build has no libdeflate, so --fast (fast compression) cannot be used."};
// corvidpak pack --reuse, and the reuse of the target by every pack
inline constexpr Text kCliPackReuseHelp{
    u"从这个旧包复制内容未变的文件的记录，不再重新压缩（默认：要替换的目标包本身，存在且能读取时）",
    u"Copy the records of unchanged files from this old archive instead of compressing them again (default: the target "
    u"archive being replaced, when it exists and reads)"};
// Fits an archive named by the user. According to kCliPackReuseHelp, the default reuse of the
// target applies when that archive exists and reads, so a damaged target is no reason to refuse
// the pack.
inline constexpr Text kPackReuseUnusable{
    u"无法读取要复用的旧包，没有生成新的包：\n",
    u"Cannot read the old archive to reuse; no new archive was made:\n"}; // + the archive's message
// corvidpak update, and the pack over a base archive it runs
inline constexpr Text kCliUpdateHelp{
    u"用文件夹中的文件替换或补充包中的文件：未改动的文件原样复制其记录，结果与“解包、复制文件夹、再打包”逐字节相同",
    u"Replace and add files of an archive with those of a folder: the records of untouched files are copied as they "
    u"are, and the result is byte for byte that of unpack, copy the folder over, pack"};
inline constexpr Text kCliUpdateArchiveHelp{u"要更新的包的数据文件（.PAK）",
                                            u"The data file (.PAK) of the archive to update"};
// The folder need hold just the files to replace or add. A file missing from it is not deleted
// from the archive but copied over, as kCliUpdateSummary reports with %5.
inline constexpr Text kCliUpdateFolderHelp{
    u"按解包后的样子放好的文件（例如 文件夹/UI/MAIN.LAYOUT 替换包中的 MEDIA/UI/MAIN.LAYOUT）",
    u"Files laid out as an unpack lays them out (FOLDER/UI/MAIN.LAYOUT replaces MEDIA/UI/MAIN.LAYOUT)"};
inline constexpr Text kCliUpdateOutputHelp{u"写入这个新的包，而不是替换原来的包",
                                           u"Write this new archive instead of replacing the old one"};
inline constexpr Text kCliUpdateReplaced{u"替换：", u"replaced: "}; // + archive path
inline constexpr Text kCliUpdateAdded{u"新增：", u"added: "};       // + archive path
// %2 … %5 are counts of files (kFileCount): replaced, added, given but the same bytes as the
// archive's, and those the folder does not hold.
inline constexpr Text kCliUpdateSummary{
    u"已写出“%1”：替换了 %2，新增了 %3，%4与包中的完全相同、未改动；文件夹中没有的 %5从原包复制。",
    u"Wrote \"%1\": %2 replaced, %3 added, %4 unchanged (the same bytes as in the archive); %5 not in the folder "
    u"copied from it."};
// pack --backup and update --backup
inline constexpr Text kCliBackupHelp{
    u"替换原来的包之前，把它保留为 包名.bak 和 包名.bak.MAN（本身就是一个包）；"
    u"已有的备份不会被覆盖，所以保留的是第一次的原版",
    u"Before the archive is replaced, keep the old pair as NAME.bak and NAME.bak.MAN (an archive of its own); an "
    u"existing backup is never overwritten, so the first original is the one kept"};
// The manifest's ".MAN" comes last: DATA.PAK is kept as DATA.PAK.bak and DATA.PAK.bak.MAN. A
// manifest is looked up as data file name plus ".MAN", so the kept pair opens as an archive
// without renaming, which DATA.PAK.MAN.bak would prevent.
inline constexpr Text kBackupMade{u"原来的包已备份为“%1”和“%2”。",
                                  u"The replaced archive was kept as \"%1\" and \"%2\"."};
// After two updates with a backup, the kept pair is the state before the first one, and the state
// between the two is gone. The text says so outright because the user might otherwise count on
// having the latest version saved.
inline constexpr Text kBackupKept{u"已有备份“%1”，保持不变（它是更早的版本）；这次被替换的包没有另行备份。",
                                  u"The backup \"%1\" exists already and is kept as it was (an earlier version); the "
                                  u"archive replaced now was not backed up."};
// Fills a placeholder of kCliUpdateSummary and brings its own noun, so each count there gets the
// right form: "1 file replaced, 3 files added". Zero takes kFileCount in English. The Chinese of
// both is the same because it has no plural.
inline constexpr Text kFileCountOne{u"%1 个文件", u"%1 file"};
inline constexpr Text kFileCount{u"%1 个文件", u"%1 files"};
// A folder that holds nothing but the archive's root folder (%3, spelt as on disk): the unpacked
// tree given one level too high. An update writes the root as MEDIA.
inline constexpr Text kUpdateFolderAboveRoot{
    u"“%1”中只有包的根文件夹 %3，更新会把其中的文件放到 MEDIA/%3/… 下，游戏找不到它们；包没有改动。请改为更新“%2”。",
    u"\"%1\" holds nothing but the archive's root folder %3, so its files would go to MEDIA/%3/…, where the game "
    u"does not find them; the archive was not changed. Give \"%2\" to update instead."};
// Like kPackReuseUnusable but for the base archive of an update, without which there is nothing to
// copy the untouched files from.
inline constexpr Text kUpdateArchiveUnusable{u"无法读取要更新的包，没有生成新的包：\n",
                                             u"Cannot read the archive to update; no new archive was made:\n"};
// An update copies untouched entries as they are, so an entry that breaks a rule would be carried
// into the new archive. Unpacking and packing whole writes every entry anew, which is why the text
// recommends it.
inline constexpr Text kReasonUpdateArchiveUnsuitable{
    u"包中的这个条目无法原样写回（%1）；请先解包，改好后再整体打包",
    u"this entry of the archive cannot be written back as it is (%1); unpack the archive, make the changes and pack "
    u"it whole"}; // %1 = what is wrong
inline constexpr Text kReasonUpdateFolderTwice{u"同一个文件夹在清单中出现了两次",
                                               u"the manifest lists this folder twice"};
// Updating exchanges a file for a file. A file named UI put in place of the folder UI/ would drop
// everything below it, MAIN.LAYOUT included, so the clash is an error. %1 is the archive's side of
// it.
inline constexpr Text kReasonUpdateFileOverFolder{u"这是一个文件，而包中的“%1”是文件夹：文件不能替换文件夹",
                                                  u"this is a file, but \"%1\" in the archive is a folder: a file "
                                                  u"cannot replace a folder"};
inline constexpr Text kReasonUpdateFolderOverFile{u"这是一个文件夹，而包中的“%1”是文件：文件夹不能替换文件",
                                                  u"this is a folder, but \"%1\" in the archive is a file: a folder "
                                                  u"cannot replace a file"};
// corvidpak unpack -C, -v, -q, -k; the closing line of unpack and pack; the progress line
inline constexpr Text kCliDirOptionHelp{u"输出文件夹（不存在时创建）；给出时，ARCHIVE 之后的参数都是 PATH",
                                        u"The output folder (made when missing); with it, every argument after "
                                        u"ARCHIVE is a PATH"};
// Without -C the first argument after ARCHIVE is the output folder; with it that argument is
// already a PATH. "unpack DATA.PAK UI" writes into a folder named UI, while "unpack DATA.PAK -C
// out UI" writes the archive's UI into out.
inline constexpr Text kCliNoOutDir{u"缺少输出文件夹：请在 ARCHIVE 之后给出 OUTDIR，或用 -C DIR 指定。",
                                   u"No output folder: give OUTDIR after ARCHIVE, or -C DIR."};
// The line holds the path within the archive and not the one on disk: a file written to
// out/MEDIA/UI/MAIN.LAYOUT is printed as MEDIA/UI/MAIN.LAYOUT.
inline constexpr Text kCliVerboseHelp{u"每写出一个文件，在标准输出上打印一行它在包中的路径",
                                      u"Print each file's archive path on stdout as it is written"};
inline constexpr Text kCliQuietHelp{u"只报告错误：不显示警告、进度和结束时的总结",
                                    u"Errors only: no warnings, no progress, no closing summary"};
// Verify needs its own text because silence means something here: with nothing printed on a pass,
// exit status 0 is what tells the caller the result.
inline constexpr Text kCliVerifyQuietHelp{u"只报告问题：校验通过时什么也不打印",
                                          u"Problems only: print nothing when the archive passes"};
inline constexpr Text kCliKeepHelp{u"不替换已经存在的文件：保留它，并在标准错误上说明",
                                   u"Never replace a file that is already there: keep it, and say so on stderr"};
inline constexpr Text kCliKeptExisting{u"已保留现有文件，未覆盖：",
                                       u"Kept the existing file, not overwritten: "}; // + the archive path
inline constexpr Text kCliLeftoverRemoved{u"已删除一次中断的运行留下的临时文件：",
                                          u"Removed a leftover of an interrupted run: "}; // + its path on disk
// The closing lines name every path in quotes, and count one file in the singular.
inline constexpr Text kCliUnpackWrote{u"已写出 %1 个文件（%2）到“%3”",
                                      u"Wrote %1 files (%2) to \"%3\""}; // count, size, folder
// The form for a count of one, with the same three placeholders as kCliUnpackWrote, so both can be
// filled alike. A count of 0 takes the plural text.
inline constexpr Text kCliUnpackWroteOne{u"已写出 %1 个文件（%2）到“%3”", u"Wrote %1 file (%2) to \"%3\""};
inline constexpr Text kCliUnpackKept{u"保留了 %1 个已经存在的文件，没有覆盖（-v 逐个列出）。",
                                     u"Kept %1 existing files, not overwritten (-v names them)."}; // count
inline constexpr Text kCliUnpackKeptOne{u"保留了 %1 个已经存在的文件，没有覆盖（-v 逐个列出）。",
                                        u"Kept %1 existing file, not overwritten (-v names it)."};
// The number written alone decides between this and the singular text below: one file written and
// five kept reads "Wrote 1 file (...) to "out", kept 5 existing". No noun follows "existing", so
// the kept count needs no plural form.
inline constexpr Text kCliUnpackWroteKept{u"已写出 %1 个文件（%2）到“%3”，保留了 %4 个已有文件",
                                          u"Wrote %1 files (%2) to \"%3\", kept %4 existing"}; // + kept count
inline constexpr Text kCliUnpackWroteOneKept{u"已写出 %1 个文件（%2）到“%3”，保留了 %4 个已有文件",
                                             u"Wrote %1 file (%2) to \"%3\", kept %4 existing"};
// Counts the PATH arguments that found nothing, not entries. A mistyped PATH is thus reported even
// though the other PATHs were unpacked.
inline constexpr Text kCliUnpackUnmatched{u"解包结束，但有 %1 个 PATH 没有匹配任何条目（见上）。",
                                          u"Unpacking finished, but %1 PATHs matched nothing (see above)."};
inline constexpr Text kCliUnpackUnmatchedOne{u"解包结束，但有 %1 个 PATH 没有匹配任何条目（见上）。",
                                             u"Unpacking finished, but %1 PATH matched nothing (see above)."};
// The file count is %3 here and the size %4, because the two paths come first. In kCliUnpackWrote
// they are %1 and %2, so the arguments of one text do not fit the other.
inline constexpr Text kCliPackWrote{u"已写出“%1”和“%2”：%3 个文件，%4",
                                    u"Wrote \"%1\" and \"%2\": %3 files, %4"}; // data file, manifest, count, size
inline constexpr Text kCliPackWroteOne{u"已写出“%1”和“%2”：%3 个文件，%4", u"Wrote \"%1\" and \"%2\": %3 file, %4"};
// Hours appear once there are any: 75 seconds read "1:15 left" and 3675 seconds "1:01:15 left".
inline constexpr Text kProgressTimeLeft{u"剩余 %1", u"%1 left"}; // %1 = "m:ss" or "h:mm:ss"
// Pack: reasons
inline constexpr Text kReasonCannotList{u"无法列出文件夹内容", u"cannot list the folder"};
inline constexpr Text kReasonCannotReadFile{u"无法读取文件", u"cannot read the file"};
// The folder lists the name, but following it fails. A link whose target was deleted is the usual
// case: the link is still there and its target is not, so no size or type can be read.
inline constexpr Text kReasonCannotStat{u"无法访问（链接指向不存在的目标，或没有权限）",
                                        u"cannot be reached (a link to a missing target, or no permission)"};
// These have no fixed content to store, and opening a pipe with no writer can wait forever, so
// they are reported and not read.
inline constexpr Text kReasonNotRegularFile{u"不是普通文件或文件夹（管道、设备或套接字）",
                                            u"not a regular file or folder (a pipe, device or socket)"};
// Links to folders are followed, so one that leads back to a folder above it would never end: if
// a/b points at a, the walk finds a/b/b/b and so on.
inline constexpr Text kReasonLinkCycle{u"链接形成循环", u"links form a loop"};
// Linux file names are bytes without a declared encoding, so a name copied from an old archive may
// be in another encoding than UTF-8. It then has no sure reading as text that could be stored.
inline constexpr Text kReasonNameNotUtf8{u"名称不是有效的 UTF-8 编码，清单无法保存",
                                         u"the name is not valid UTF-8; the manifest cannot hold it"};
inline constexpr Text kPackTargetNotAFile{
    u"目标必须是数据文件（.PAK）的路径，不能以路径分隔符结尾：",
    u"The target must be the path of a data file (.PAK), not end in a path separator: "};
inline constexpr Text kPackTargetIsAFolder{u"目标是一个文件夹，请给出其中数据文件（.PAK）的路径：",
                                           u"The target is a folder; give the path of a data file (.PAK) in it: "};
// Refused because the rule in kCliPackHelp would otherwise add ".PAK" to it: DATA.PAK.MAN would
// become DATA.PAK.MAN.PAK, with a manifest DATA.PAK.MAN.PAK.MAN beside it.
inline constexpr Text kPackTargetIsAManifest{
    u"目标是清单（.MAN），请给出数据文件（.PAK）的路径，清单会写在它旁边：",
    u"The target is a manifest (.MAN); give the path of the data file (.PAK), and the manifest is written beside it: "};
// A Linux folder can hold both Main.layout and MAIN.LAYOUT, and an archive made from it would hold
// two entries for one name. Packing stops here because choosing one of them would silently drop
// the other.
inline constexpr Text kReasonNameCaseTwin{
    u"与同一文件夹中的“%1”只有大小写不同，游戏的文件系统无法把两者分开",
    u"differs only in case from \"%1\" in the same folder; the game's file system cannot tell the two apart"};
// Linux allows "\" inside a file name, but in archive paths it counts as a separator, so a file
// called "a\b" would come back as b in a folder a. The doubled backslashes in the source are C++
// escapes and show as one.
inline constexpr Text kReasonNameHasBackslash{
    u"名称“%1”含有“\\”，清单无法保存", u"the name \"%1\" holds \"\\\"; the manifest cannot hold it"}; // %1 = the name
inline constexpr Text kReasonNameTooLong{u"名称或路径超过 65535 个字符",
                                         u"the name or path is longer than 65535 characters"};
inline constexpr Text kReasonManifestFull{u"清单将超过 8 MiB", u"the manifest would exceed 8 MiB"};
// The bound itself is excluded: a file of exactly 4 GiB, 4294967296 bytes, is refused, and one
// byte less is the largest that passes.
inline constexpr Text kReasonFileTooLarge{u"文件达到或超过 4 GiB", u"the file is 4 GiB or larger"};
// Concerns the sum of all records, so it can happen although every file is small: ten files of 500
// MiB that hardly compress come to about 5000 MiB, more than the 4096 MiB allowed.
inline constexpr Text kReasonDataFileFull{u"数据文件将超过 4 GiB", u"the data file would exceed 4 GiB"};
inline constexpr Text kReasonCompression{u"压缩失败（内存不足）", u"compression failed (out of memory)"};
inline constexpr Text kReasonOutOfMemory{u"内存不足", u"out of memory"};
// Reading the file that is being written would feed the archive its own output, and it would grow
// while it was read. This can happen even if the target lies outside the folder, through a link
// inside it.
inline constexpr Text kReasonPacksTarget{u"这是正在生成的数据文件本身（链接指向了目标位置）",
                                         u"this is the data file being written (a link points at the target)"};
// The short form, a phrase that can stand after a path as a reason. kPackStopped is the full
// sentence with the promise about the existing files.
inline constexpr Text kReasonPackStopped{u"打包已中止", u"packing stopped"};
inline constexpr Text kReasonCannotStartThread{u"无法启动压缩线程", u"cannot start a compression thread"};
inline constexpr Text kReasonCreateOutput{u"无法创建或写入输出文件", u"cannot create or write the output file"};

// Pack: a file that changed while it was read, or whose content runs past its reported size
inline constexpr Text kReasonFileChanged{
    u"文件在打包过程中被改动（大小、修改时间或内容长度与打开时不同），请在它不再变化时重新打包",
    u"the file changed while it was packed (its size, modification time or length differs from when it was opened); "
    u"pack again once it no longer changes"};
// Files under /proc commonly report a size of 0 and still deliver content. Going by the reported
// size would store them empty or cut short, and trying again would not help, unlike with
// kReasonFileChanged; a regular copy has a true size.
inline constexpr Text kReasonFileLongerThanSize{
    u"文件的内容比它报告的大小更长（例如 /proc 下的文件），无法完整打包；请先把它复制成普通文件",
    u"the file holds more than the size it reports (a file under /proc, say) and cannot be packed whole; copy it to a "
    u"regular file first"};

// Main dialog (template 102): captions as the dialog has always shown them, and our own
// caption credit and link captions.
inline constexpr Text kDialogCaption{u"Corvid v1.1  —  作者：Corvid 开发组",
                                     u"Corvid v1.1  —  by the Corvid developers"};
// The captions from here to kLinkBoard go into the controls of template 102, whose sizes in dialog
// units are fixed in res/resources.cpp. A control does not grow with its text: kBrowseFileButton
// has a width of 32 units and kSaveToLabel 22, so a longer wording needs a wider control there.
inline constexpr Text kUnpackButton{u"解包", u"Unpack"};
inline constexpr Text kPackGroup{u"生成新的PAK", u"Make a new PAK"};
inline constexpr Text kBrowseFolderButton{u"浏览文件夹", u"Browse folders"};
inline constexpr Text kMediaDirLabel{u"替换文件的目录(指向MEDIA文件夹)",
                                     u"Folder of replacement files (the MEDIA folder)"};
inline constexpr Text kPackButton{u"生成新的包", u"Make the archive"};
inline constexpr Text kSaveToLabel{u"保存到", u"Save to"};
inline constexpr Text kBrowseFileButton{u"浏览文件", u"Browse files"};
inline constexpr Text kUnpackGroup{u"pak文件解包", u"Unpack a pak file"};
// The three link texts are captions alone. The addresses they open stand in kMainInitData in
// res/resources.cpp, so changing where a link leads does not touch this line.
inline constexpr Text kLinkSite{u"项目主页", u"Project home"};
inline constexpr Text kLinkForum{u"交流论坛", u"Forum"};
inline constexpr Text kLinkBoard{u"资源包修改讨论区", u"Archive modding board"};
// The file picker of the 浏览文件 button (the Pack command's target)
inline constexpr Text kSavePathFilter{u"PAK文件(*.PAK)|*.PAK|所有文件(*.*)|*.*||",
                                      u"PAK files(*.PAK)|*.PAK|All files(*.*)|*.*||"};
// The file picker of the Unpack command (the archive to unpack)
inline constexpr Text kUnpackFileFilter{u"pak文件(*.pak)|*.pak|所有文件(*.*)|*.*||",
                                        u"pak files(*.pak)|*.pak|All files(*.*)|*.*||"};
// The Unpack command could not start its worker thread
inline constexpr Text kUnpackNotStarted{u"无法启动解包线程，没有解包任何文件。",
                                        u"Cannot start the unpack thread; nothing was unpacked."};
// The dialog's status (control 1012) after an unpack that did not wholly succeed: the
// headline of its completion message, with the counts. "解包完成！" stays for a clean run.
inline constexpr Text kUnpackUnusableStatus{u"解包失败，没有写出任何文件。", u"Unpacking failed; no file was written."};
// Needs both numbers because a stopped run is judged by how far it got: "30 of 200 files written"
// tells the user that 170 files are not there.
inline constexpr Text kUnpackStoppedStatus{u"解包已中止：写出了 %1 个文件（共 %2 个）。",
                                           u"Unpacking stopped: %1 of %2 files written."};
// Ends in a full stop where kUnpackFinishedWithErrors has a colon and a line break, since no list
// of entries follows in the status.
inline constexpr Text kUnpackFailedStatus{u"解包结束，但有 %1 个条目失败。",
                                          u"Unpacking finished with failed entries (%1)."};
inline constexpr Text kUnpackWarnedStatus{u"解包完成，但有 %1 个警告。", u"Unpacking finished with warnings (%1)."};
// Adds to a headline that does not mention failures: an unpack stopped after 30 of 200 files with
// two failures shows the stopped line and below it "Failed entries: 2."
inline constexpr Text kStatusFailedCount{u"%1 个条目失败。", u"Failed entries: %1."}; // a further line
inline constexpr Text kStatusWarnedCount{u"%1 个警告。", u"Warnings: %1."};           // a further line
// The dialog's Pack command
inline constexpr Text kPackStatusCounting{u"打包中：\r\n正在统计文件……", u"Packing:\r\nCounting files…"};
// The changing file name comes last, so a long one cannot push the counts about. The two spaces
// before it match kUnpackStatusPrefix, and "\r\n" divides the status into the same two lines.
inline constexpr Text kPackStatusProgress{u"打包中：%1 / %2 个文件\r\n正在处理文件：  %3",
                                          u"Packing: %1 / %2 files\r\nProcessing file:  %3"}; // done, total, name
// Pack given the folder above the root: the folder inside is offered (Yes), the folder as given
// packed (No), or nothing (Cancel).
inline constexpr Text kPackAskMediaInside{
    u"“%1”中只有一个 MEDIA 文件夹。直接打包它，包里将是 MEDIA/MEDIA/…，游戏找不到其中的文件。\n\n"
    u"是否改为打包其中的“%2”？\n是：打包“%2”\n否：仍然打包“%1”\n取消：不打包",
    u"\"%1\" holds nothing but a MEDIA folder. Packed as it is, the archive would hold MEDIA/MEDIA/…, where the game "
    u"does not find its files.\n\nPack \"%2\" inside it instead?\nYes: pack \"%2\"\nNo: pack \"%1\" all the "
    u"same\nCancel: pack nothing"};
inline constexpr Text kPackNotStarted{u"无法启动打包线程，没有生成新的包。",
                                      u"Cannot start the pack thread; no new archive was made."};
// The overlap counts in both directions: with the unpack writing into out, packing out/MEDIA takes
// half-written files, and so does packing a folder that contains out. Both paths are shown because
// the overlap is not obvious when one of them is reached from elsewhere.
inline constexpr Text kPackOverlapsUnpack{
    u"要打包的文件夹与正在解包的输出文件夹重叠（在其中或包含它），现在打包会得到不完整的包。"
    u"请等解包结束后再打包。\n正在解包到：%1\n要打包的文件夹：%2",
    u"The folder to pack overlaps the output folder of the unpack under way (lies in it or holds "
    u"it); packing now would make an incomplete archive. Pack once the unpack has "
    u"finished.\nUnpacking into: %1\nFolder to pack: %2"}; // %1 = the unpack's output folder
// corvidpak diff
inline constexpr Text kCliDiffHelp{
    u"比较两个包或文件夹（文件夹的内容如同打包后位于 MEDIA/ 下）：每行一个新增（A）、删除（D）或改动（M）的路径",
    u"Compare two archives or folders (a folder's contents as a pack puts them, under MEDIA/): one path per line, "
    u"added (A), removed (D) or changed (M)"};
inline constexpr Text kCliDiffSideHelp{u"数据文件（.PAK）或文件夹的路径",
                                       u"The path of a data file (.PAK) or a folder"};
// The keys are the same in both languages because programs read them; they correspond to the
// letters A, D and M of the plain output.
inline constexpr Text kCliDiffJsonHelp{
    u"输出一个 JSON 对象：{\"added\": [...], \"removed\": [...], \"changed\": [...]}",
    u"Print one JSON object: {\"added\": [...], \"removed\": [...], \"changed\": [...]}"};
// One level too many spoils the whole comparison: MEDIA/UI/MAIN.LAYOUT on one side and
// MEDIA/MEDIA/UI/MAIN.LAYOUT on the other are different paths, so unchanged files appear as
// removed and added.
inline constexpr Text kDiffMediaInMedia{
    u"警告：“%1”中只有一个 MEDIA 文件夹，比较时其中的文件位于 MEDIA/MEDIA/…；要比较的应是“%2”。",
    u"Warning: \"%1\" holds nothing but a MEDIA folder, so its files are compared as MEDIA/MEDIA/…; compare \"%2\" "
    u"instead."};
inline constexpr Text kDiffCounts{u"新增 %1 个，删除 %2 个，改动 %3 个。",
                                  u"%1 added, %2 removed, %3 changed."}; // added, removed, changed
inline constexpr Text kReasonCannotStartCompareThread{u"无法启动比较线程", u"cannot start a comparing thread"};
// diff: a file pack would refuse, and records compared although they break a rule
inline constexpr Text kReasonDiffFileLongerThanSize{
    u"文件的内容比它报告的大小更长（例如 /proc 下的文件），打包不会接受它，因此无法比较",
    u"the file holds more than the size it reports (a file under /proc, say); pack would refuse it, so it cannot be "
    u"compared"};
// The same finding as kWarnChecksumWrong with a different outcome. A comparison writes no file, so
// the unpack wording would claim something that did not happen; the two texts after this one
// differ from theirs for the same reason.
inline constexpr Text kDiffWarnChecksumWrong{u"数据的校验和不符，已按解压出的数据比较",
                                             u"the data's checksum is wrong; compared as it decompressed"};
inline constexpr Text kDiffWarnChecksumMissing{u"数据缺少校验和，已按解压出的数据比较",
                                               u"the data has no checksum; compared as it decompressed"};
inline constexpr Text kDiffWarnBodyPastEnd{
    u"数据记录的压缩大小超出数据文件末尾，已按解压出的数据比较",
    u"the record's compressed size runs past the end of the data file; compared as it decompressed"};
// A reason and its detail: kDetailSeparator, beside WithDetail in platform/core/text_format.h

// corvidpak's help: CLI11's labels and groups in the run's language, and the exit statuses
inline constexpr Text kCliUsageLabel{u"用法", u"Usage"};
inline constexpr Text kCliOptionsLabel{u"选项", u"Options"};
// The badge stands for the options in CLI11's usage line, the label above it heads their list.
// English sets them apart by capitals, which Chinese lacks, so there both read 选项.
// kCliCommandBadge and kCliCommandsLabel are a pair of the same kind.
inline constexpr Text kCliOptionsBadge{u"选项", u"OPTIONS"};
inline constexpr Text kCliPositionalsLabel{u"参数", u"Arguments"};
inline constexpr Text kCliCommandsLabel{u"命令", u"Commands"};
inline constexpr Text kCliCommandBadge{u"命令", u"COMMAND"};
inline constexpr Text kCliRequiredLabel{u"必需", u"REQUIRED"};
inline constexpr Text kCliExcludesLabel{u"不能同时使用", u"Excludes"};
inline constexpr Text kCliNeedsLabel{u"需要同时给出", u"Needs"};
inline constexpr Text kCliTextLabel{u"文本", u"TEXT"};
inline constexpr Text kCliNumberLabel{u"N", u"N"};
inline constexpr Text kCliHelpFlagHelp{u"显示帮助并退出", u"Print this help and exit"};
inline constexpr Text kCliVersionFlagHelp{u"显示版本号并退出", u"Print the version and exit"};
inline constexpr Text kCliHelpCommandHelp{u"显示帮助；给出命令时，显示该命令的帮助",
                                          u"Print this help, or a command's help"};
inline constexpr Text kCliHelpCommandArgHelp{u"要显示其帮助的命令", u"The command to explain"};
// 128+N is the usual shell convention: Ctrl+C, signal 2, gives 130 and SIGTERM, signal 15, gives
// 143. Status 1 includes runs that wrote everything but with a warning, so a script that treats
// any status but 0 as failure stops on warnings too. The spaces keep the explanations in one
// column.
inline constexpr Text kCliExitStatuses{
    u"退出码：\n"
    u"  0      全部成功\n"
    u"  1      有条目失败，或带警告写出；比较时：发现了差异\n"
    u"  2      用法错误，或包、文件夹无法使用\n"
    u"  128+N  收到信号 N 后中止",
    u"Exit status:\n"
    u"  0      everything succeeded\n"
    u"  1      some entries failed or were written with a warning; for comparisons: a difference was found\n"
    u"  2      bad usage, or an archive or folder that cannot be used\n"
    u"  128+N  stopped by signal N"};
// corvidpak: a command line it cannot run, said in one line with a pointer to the help
inline constexpr Text kCliCommandSeparator{u"、", u", "};
// %1 takes the whole list of commands as one piece, its names divided by kCliCommandSeparator, so
// a new command needs no change here.
inline constexpr Text kCliNoCommand{u"没有给出命令。命令有：%1。", u"No command given. The commands are: %1."};
inline constexpr Text kCliUnknownCommand{u"没有“%1”这个命令。命令有：%2。",
                                         u"There is no command \"%1\". The commands are: %2."};
inline constexpr Text kCliUnknownOption{u"不认识的选项“%1”。命令有：%2。",
                                        u"Unknown option \"%1\". The commands are: %2."};
// Follows another sentence directly, hence the space at the start of the English. The Chinese has
// none because its full-width full stop already leaves a gap.
inline constexpr Text kCliSeeHelp{u"用法见 %1 --help。", u" See %1 --help."}; // %1 = "corvidpak" or "corvidpak CMD"
inline constexpr Text kCliMissingArgument{u"缺少 %1。", u"%1 is missing."};   // %1 = ARCHIVE, say
// The English has a singular and a plural form; in both, %1 is the complete list, so several
// surplus arguments still fill one placeholder.
inline constexpr Text kCliUnexpectedArgument{u"多余的参数：%1。", u"Unexpected argument: %1."};
inline constexpr Text kCliUnexpectedArguments{u"多余的参数：%1。", u"Unexpected arguments: %1."};
// The two languages use the placeholders in opposite order: the option comes first in Chinese, the
// value first in English. Filling them by position instead of number would swap option and value
// in one of the languages.
inline constexpr Text kCliBadValue{u"%1 的值“%2”无效。", u"Invalid value \"%2\" for %1."}; // %1 = the option
inline constexpr Text kCliMissingValue{u"%1 后面缺少值。", u"%1 needs a value."};
inline constexpr Text kCliOptionsExclude{u"%1 与 %2 不能同时使用。", u"%1 and %2 cannot be used together."};
inline constexpr Text kCliOptionNeeds{u"%1 需要同时给出 %2。", u"%1 needs %2 as well."};
// The fallback for errors that none of the texts above describes. CLI11 words its messages in
// English, so in a Chinese run the part after the colon stays English.
inline constexpr Text kCliBadCommandLine{u"命令行有误：%1", u"Bad command line: %1"}; // %1 = CLI11's words

// Desktop entry and version information
inline constexpr Text kProductName{u"Corvid 资源包工具", u"Corvid archive tool"};
inline constexpr Text kCompanyName{u"Corvid 开发组", u"Corvid developers"};
inline constexpr Text kLegalCopyright{u"版权所有 (C) Corvid 开发组", u"Copyright (C) Corvid developers"};

} // namespace corvid::text
