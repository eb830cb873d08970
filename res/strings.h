// Every text the user sees, in one place. The tool speaks Simplified Chinese; the texts
// marked "fixed" are the tool's historical wording and are kept to the unit.
#pragma once

namespace corvid::text {

// --- fixed ---
inline constexpr char16_t kUnpackStatusPrefix[] = u"解包中：\r\n正在处理文件：  "; // 15 units
inline constexpr char16_t kUnpackFinished[] = u"文件解压完成！\n ";                // 9 units
inline constexpr char16_t kUnpackDoneStatus[] = u"解包完成！";
inline constexpr char16_t kFileReadFailed[] = u"文件读取失败！\n "; // 9 units
inline constexpr char16_t kCompressFailed[] = u"压缩时发生错误！";
inline constexpr char16_t kPackFinished[] = u"新的pak包已经创建！";
inline constexpr char16_t kGreeting[] = u"请按左边的按钮进行解包操作。";
inline constexpr char16_t kChooseOutputFolder[] = u"请设置解压文件存放目录";

// --- ours: failures the historical texts had no words for ---
// Unpack
inline constexpr char16_t kManifestUnreadable[] = u"无法读取清单文件："; // + path + reason
inline constexpr char16_t kManifestDamaged[] = u"清单文件已损坏：";      // + path + detail
inline constexpr char16_t kRootNameInvalid[] = u"清单中的根目录名无效：";
inline constexpr char16_t kUnpackFinishedWithErrors[] = u"解包结束，但有 %1 个条目失败：\n"; // %1 = count
inline constexpr char16_t kUnpackStopped[] = u"解包已中止。";
inline constexpr char16_t kMoreFailures[] = u"……另有 %1 个失败条目。";
// Entries written as a reader of the format writes them, although the archive breaks a rule there.
inline constexpr char16_t kUnpackFinishedWithWarnings[] = u"解包完成，但有 %1 个警告：\n"; // %1 = count
inline constexpr char16_t kUnpackWarningsToo[] = u"另有 %1 个警告：\n";                    // after failures
inline constexpr char16_t kMoreWarnings[] = u"……另有 %1 个警告。";
inline constexpr char16_t kWarningPrefix[] = u"警告：";
inline constexpr char16_t kWarnChecksumWrong[] = u"数据的校验和不符，已按解压出的数据写出";
inline constexpr char16_t kWarnChecksumMissing[] = u"数据缺少校验和，已按解压出的数据写出";
inline constexpr char16_t kReasonNameTooLongForDisk[] = u"名称超过文件系统允许的长度，无法创建";
inline constexpr char16_t kReasonFolderNotInArchive[] = u"名称中的文件夹不在包中，无法创建";
inline constexpr char16_t kWarnDuplicateName[] = u"同一文件夹中已有此名称（不区分大小写），以后出现的条目为准";
inline constexpr char16_t kWarnBodyPastEnd[] = u"数据记录的压缩大小超出数据文件末尾，已按解压出的数据写出";
// Per-entry reasons
inline constexpr char16_t kReasonClimbsOut[] = u"名称指向输出文件夹之外，已拒绝";
inline constexpr char16_t kReasonBadName[] = u"名称无法用作路径";
inline constexpr char16_t kReasonRecordOutside[] = u"数据记录超出数据文件范围";
inline constexpr char16_t kReasonBadStream[] = u"数据无法解压";
inline constexpr char16_t kReasonStreamTooLong[] = u"解压后的数据超过声明的大小";
inline constexpr char16_t kReasonCreateFolder[] = u"无法创建文件夹";
inline constexpr char16_t kReasonWriteFile[] = u"无法写入文件";
inline constexpr char16_t kReasonReadData[] = u"无法读取数据文件";
inline constexpr char16_t kReasonUnexpected[] = u"意外错误";
inline constexpr char16_t kReasonManifestOverCap[] = u"文件大于 1 GiB，超过清单的大小上限";   // kMaxManifestSize
inline constexpr char16_t kDataFileUnreadable[] = u"无法读取数据文件：";                      // + path + reason
inline constexpr char16_t kArchiveBusy[] = u"这个包正被另一个 Corvid 命令使用，请稍后再试："; // + path + reason
inline constexpr char16_t kReplaceUnfinished[] =
    u"上次替换这个包时被中断，留下的提交记录无法完成，请检查后删除它：";     // + record path + reason
inline constexpr char16_t kOutputFolderUnusable[] = u"无法使用输出文件夹："; // + path + reason
inline constexpr char16_t kOutputTooSmall[] = u"输出文件夹所在的磁盘空间不足，没有解包任何文件："; // + path + figures
inline constexpr char16_t kReasonSpaceFigures[] = u"需要 %1 字节，可用 %2 字节";
// A manifest that breaks off: what came before is unpacked, this is reported once.
inline constexpr char16_t kReasonManifestBreaks[] = u"清单在第 %1 字节处中断（%2），其后的条目无法读取";
inline constexpr char16_t kBreakFolderPath[] = u"文件夹路径超出文件末尾";
inline constexpr char16_t kBreakEntryCount[] = u"条目数超出文件末尾";
inline constexpr char16_t kBreakEntryRecord[] = u"条目记录超出文件末尾";
inline constexpr char16_t kBreakEntryName[] = u"条目名称超出文件末尾";
inline constexpr char16_t kBreakDataOffset[] = u"数据偏移超出文件末尾";
// What was given is not an archive, said as it is.
inline constexpr char16_t kReasonNotAManifest[] = u"这不是资源包的清单：第 %1 字节处就已超出文件末尾";
inline constexpr char16_t kReasonNoManifest[] =
    u"旁边没有它的清单（数据文件名加上“.MAN”）：这不是资源包，或者清单没有一起复制过来";
inline constexpr char16_t kArchiveIsAFolder[] = u"这是一个文件夹，请给出数据文件（.PAK）的路径："; // + path
inline constexpr char16_t kArchiveIsAManifest[] =
    u"这是清单（.MAN），而它旁边没有对应的数据文件；请给出数据文件（.PAK）的路径："; // + path
inline constexpr char16_t kReasonNoSpaceForEntry[] = u"磁盘空间不足：需要 %1 字节，可用 %2 字节";
inline constexpr char16_t kReasonFolderIsLink[] = u"“%1”是链接，不会写入链接指向的位置";
inline constexpr char16_t kReasonNotAFolder[] = u"“%1”不是文件夹";
// Verify (corvidpak verify)
inline constexpr char16_t kVerifySizeMismatch[] = u"解压后为 %1 字节，数据记录声明为 %2 字节";
inline constexpr char16_t kVerifyEntrySizeMismatch[] = u"数据记录声明为 %1 字节，清单中的文件大小为 %2 字节";
inline constexpr char16_t kVerifySharedRecord[] = u"与 %1 共用同一个数据记录"; // %1 = the first entry's path
inline constexpr char16_t kVerifyPassed[] = u"校验通过：共 %1 个文件。";
inline constexpr char16_t kVerifyFailed[] = u"校验发现 %1 个问题（共 %2 个文件）。";
// corvidpak
inline constexpr char16_t kCliDescription[] = u"Corvid 资源包工具：解包、列出和校验 .PAK 数据文件及其 .MAN 清单。";
inline constexpr char16_t kCliUnpackHelp[] = u"把数据文件解包到输出文件夹（写入 输出文件夹/<根目录>/...）";
inline constexpr char16_t kCliListHelp[] = u"列出包中的文件夹（以 \"/\" 结尾）和文件，每行一个";
inline constexpr char16_t kCliVerifyHelp[] = u"解压每个数据记录但不写入，检查大小和校验和";
inline constexpr char16_t kCliJsonHelp[] = u"输出一个 JSON 数组";
inline constexpr char16_t kCliArchiveHelp[] =
    u"数据文件（.PAK）的路径；清单是它后面加上 \".MAN\"（没有这个文件时，取同一文件夹中仅大小写不同的那一个）";
inline constexpr char16_t kCliOutDirHelp[] = u"输出文件夹（不存在时创建）";
inline constexpr char16_t kCliBadArgument[] = u"参数不是有效的 UTF-8：";
inline constexpr char16_t kCliEmptyOutDir[] = u"输出文件夹不能为空。";
// The closing lines of corvidpak unpack: each failure and warning was printed once as it came,
// so the summary counts them and lists none again.
inline constexpr char16_t kCliUnpackFailedCount[] = u"解包结束，但有 %1 个条目失败（见上）。";  // %1 = count
inline constexpr char16_t kCliUnpackWarnedCount[] = u"解包完成，但有 %1 个警告（见上）。";     // %1 = count
inline constexpr char16_t kCliUnpackWarnedToo[] = u"另有 %1 个警告（见上）。";                // after failures

// corvidpak unpack and list: a selection of PATHs, list -l
inline constexpr char16_t kCliPathsHelp[] =
    u"只处理这些路径：包中的路径（可省略根目录，如 UI/MAIN.LAYOUT）或模式（* 和 ? 匹配一层中的名称，"
    u"** 匹配任意多层）；不区分大小写，\\ 与 / 相同；文件夹包括其下的一切";
inline constexpr char16_t kCliLongHelp[] = u"按列显示类型、大小、压缩后大小、压缩率（节省的比例）和路径，最后一行是合计";
inline constexpr char16_t kCliNoMatch[] = u"包中没有与“%1”匹配的条目"; // %1 = the PATH as given
inline constexpr char16_t kListHeadType[] = u"类型";
inline constexpr char16_t kListHeadSize[] = u"大小";
inline constexpr char16_t kListHeadCompressed[] = u"压缩后";
inline constexpr char16_t kListHeadRatio[] = u"压缩率";
inline constexpr char16_t kListHeadPath[] = u"路径";
inline constexpr char16_t kListFolderType[] = u"文件夹";
inline constexpr char16_t kListTotal[] = u"合计：%1 个文件，%2 个文件夹"; // %1, %2 = counts

// Pack
inline constexpr char16_t kPackNoFolder[] = u"请先填写要打包的替换文件夹。";
inline constexpr char16_t kPackFolderNotFound[] = u"要打包的文件夹不存在：";                     // + path
// A file of ours left by a killed run, found in the folder being packed.
inline constexpr char16_t kReasonOurTemporary[] = u"这是 Corvid 上次运行被中断时留下的临时文件，没有打包";
inline constexpr char16_t kPackFolderIsAFile[] = u"要打包的不是文件夹，而是一个文件：";           // + path
inline constexpr char16_t kPackTargetInsideFolder[] = u"新的包不能保存在要打包的文件夹之内：\n"; // + target
inline constexpr char16_t kPackFailed[] = u"打包失败，没有生成新的包，原有的文件保持不变。\n"; // + path + "\n" + reason
inline constexpr char16_t kPackReplaceInterrupted[] =
    u"新的包已经写好，但替换旧的包时被打断；下次打开这个包时会自动完成替换：\n"; // + path + "\n" + reason
// corvidpak pack
inline constexpr char16_t kCliPackMediaInMedia[] =
    u"警告：“%1”中只有一个 MEDIA 文件夹，包里将是 MEDIA/MEDIA/…，游戏找不到其中的文件；要打包的应是“%2”。";
inline constexpr char16_t kCliPackHelp[] =
    u"把文件夹打包成新的包：写入 目标（未以 .PAK 结尾时加上 \".PAK\"）和 目标 + \".MAN\"";
inline constexpr char16_t kCliPackFolderHelp[] = u"要打包的替换文件夹（其内容成为包中的 MEDIA/）";
inline constexpr char16_t kCliPackTargetHelp[] = u"要写入的数据文件的路径";
inline constexpr char16_t kCliPackThreadsHelp[] = u"同时压缩文件的线程数（默认：全部处理器核心）";
inline constexpr char16_t kCliPackFastHelp[] =
    u"用 libdeflate 压缩（同为 6 级，CPU 时间约为默认的一半，包的大小相近）：生成的包所有读取本格式的程序都能读取，"
    u"但字节与默认打包不同（默认打包与 zlib 的 compress() 逐字节相同）；超过 32 MiB 的文件仍用 zlib。"
    u"没有 libdeflate 的版本拒绝此选项（退出码 2）";
inline constexpr char16_t kPackFastUnavailable[] = u"此版本编译时没有 libdeflate，不能使用 --fast（快速压缩）。";
// corvidpak pack --reuse, and the reuse of the target by every pack
inline constexpr char16_t kCliPackReuseHelp[] =
    u"从这个旧包复制内容未变的文件的记录，不再重新压缩（默认：要替换的目标包本身，存在且能读取时）";
inline constexpr char16_t kPackReuseUnusable[] = u"无法读取要复用的旧包，没有生成新的包：\n"; // + the archive's message
// corvidpak update, and the pack over a base archive it runs
inline constexpr char16_t kCliUpdateHelp[] =
    u"用文件夹中的文件替换或补充包中的文件：未改动的文件原样复制其记录，结果与“解包、复制文件夹、再打包”逐字节相同";
inline constexpr char16_t kCliUpdateArchiveHelp[] = u"要更新的包的数据文件（.PAK）";
inline constexpr char16_t kCliUpdateFolderHelp[] =
    u"按解包后的样子放好的文件（例如 文件夹/UI/MAIN.LAYOUT 替换包中的 MEDIA/UI/MAIN.LAYOUT）";
inline constexpr char16_t kCliUpdateOutputHelp[] = u"写入这个新的包，而不是替换原来的包";
inline constexpr char16_t kCliUpdateReplaced[] = u"替换：";  // + archive path
inline constexpr char16_t kCliUpdateAdded[] = u"新增：";     // + archive path
inline constexpr char16_t kCliUpdateSummary[] = u"已写出“%1”：替换了 %2 个文件，新增了 %3 个文件，其余 %4 个文件原样保留。";
inline constexpr char16_t kUpdateArchiveUnusable[] = u"无法读取要更新的包，没有生成新的包：\n"; // + the archive's message
inline constexpr char16_t kReasonUpdateArchiveUnsuitable[] =
    u"包中的这个条目无法原样写回（%1）；请先解包，改好后再整体打包"; // %1 = what is wrong
inline constexpr char16_t kReasonUpdateFolderTwice[] = u"同一个文件夹在清单中出现了两次";
inline constexpr char16_t kReasonUpdateFileOverFolder[] = u"这是一个文件，而包中的“%1”是文件夹：文件不能替换文件夹";
inline constexpr char16_t kReasonUpdateFolderOverFile[] = u"这是一个文件夹，而包中的“%1”是文件：文件夹不能替换文件";
// corvidpak unpack -C, -v, -q, -k; the closing line of unpack and pack; the progress line
inline constexpr char16_t kCliDirOptionHelp[] = u"输出文件夹（不存在时创建）；给出时，ARCHIVE 之后的参数都是 PATH";
inline constexpr char16_t kCliNoOutDir[] = u"缺少输出文件夹：请在 ARCHIVE 之后给出 OUTDIR，或用 -C DIR 指定。";
inline constexpr char16_t kCliVerboseHelp[] = u"每写出一个文件，在标准输出上打印一行它在包中的路径";
inline constexpr char16_t kCliQuietHelp[] = u"只报告错误：不显示警告、进度和结束时的总结";
inline constexpr char16_t kCliVerifyQuietHelp[] = u"只报告问题：校验通过时什么也不打印";
inline constexpr char16_t kCliKeepHelp[] = u"不替换已经存在的文件：保留它，并在标准错误上说明";
inline constexpr char16_t kCliKeptExisting[] = u"已保留现有文件，未覆盖：";    // + the archive path
inline constexpr char16_t kCliUnpackWrote[] = u"已写出 %1 个文件（%2）到 %3";  // count, size, folder
inline constexpr char16_t kCliPackWrote[] = u"已写出 %1 和 %2：%3 个文件，%4"; // data file, manifest, count, size
inline constexpr char16_t kProgressTimeLeft[] = u"%1 left";                    // %1 = "m:ss" or "h:mm:ss"
// Pack: reasons
inline constexpr char16_t kReasonCannotList[] = u"无法列出文件夹内容";
inline constexpr char16_t kReasonCannotReadFile[] = u"无法读取文件";
inline constexpr char16_t kReasonCannotStat[] = u"无法访问（链接指向不存在的目标，或没有权限）";
inline constexpr char16_t kReasonNotRegularFile[] = u"不是普通文件或文件夹（管道、设备或套接字）";
inline constexpr char16_t kReasonLinkCycle[] = u"链接形成循环";
inline constexpr char16_t kReasonNameNotUtf8[] = u"名称不是有效的 UTF-8 编码，清单无法保存";
inline constexpr char16_t kPackTargetNotAFile[] = u"目标必须是数据文件（.PAK）的路径，不能以路径分隔符结尾：";
inline constexpr char16_t kPackTargetIsAFolder[] = u"目标是一个文件夹，请给出其中数据文件（.PAK）的路径：";
inline constexpr char16_t kPackTargetIsAManifest[] =
    u"目标是清单（.MAN），请给出数据文件（.PAK）的路径，清单会写在它旁边：";
inline constexpr char16_t kReasonNameCaseTwin[] = u"与同一文件夹中的“%1”只有大小写不同，游戏的文件系统无法把两者分开";
inline constexpr char16_t kReasonNameHasBackslash[] = u"名称“%1”含有“\\”，清单无法保存"; // %1 = the name
inline constexpr char16_t kReasonNameTooLong[] = u"名称或路径超过 65535 个字符";
inline constexpr char16_t kReasonManifestFull[] = u"清单将超过 8 MiB";
inline constexpr char16_t kReasonFileTooLarge[] = u"文件达到或超过 4 GiB";
inline constexpr char16_t kReasonDataFileFull[] = u"数据文件将超过 4 GiB";
inline constexpr char16_t kReasonCompression[] = u"压缩失败（内存不足）";
inline constexpr char16_t kReasonOutOfMemory[] = u"内存不足";
inline constexpr char16_t kReasonPacksTarget[] = u"这是正在生成的数据文件本身（链接指向了目标位置）";
inline constexpr char16_t kReasonPackStopped[] = u"打包已中止";
inline constexpr char16_t kReasonCannotStartThread[] = u"无法启动压缩线程";
inline constexpr char16_t kReasonCreateOutput[] = u"无法创建或写入输出文件";

// Pack: a file that changed while it was read, or whose content runs past its reported size
inline constexpr char16_t kReasonFileChanged[] =
    u"文件在打包过程中被改动（大小、修改时间或内容长度与打开时不同），请在它不再变化时重新打包";
inline constexpr char16_t kReasonFileLongerThanSize[] =
    u"文件的内容比它报告的大小更长（例如 /proc 下的文件），无法完整打包；请先把它复制成普通文件";

// Main dialog (template 102): captions as the dialog has always shown them, and our own
// caption credit and link captions.
inline constexpr char16_t kDialogCaption[] = u"Corvid v1.1  —  作者：Corvid 开发组";
inline constexpr char16_t kUnpackButton[] = u"解包";
inline constexpr char16_t kPackGroup[] = u"生成新的PAK";
inline constexpr char16_t kBrowseFolderButton[] = u"浏览文件夹";
inline constexpr char16_t kMediaDirLabel[] = u"替换文件的目录(指向MEDIA文件夹)";
inline constexpr char16_t kPackButton[] = u"生成新的包";
inline constexpr char16_t kSaveToLabel[] = u"保存到";
inline constexpr char16_t kBrowseFileButton[] = u"浏览文件";
inline constexpr char16_t kUnpackGroup[] = u"pak文件解包";
inline constexpr char16_t kLinkSite[] = u"项目主页";
inline constexpr char16_t kLinkForum[] = u"交流论坛";
inline constexpr char16_t kLinkBoard[] = u"资源包修改讨论区";
// The file picker of the 浏览文件 button (the Pack command's target)
inline constexpr char16_t kSavePathFilter[] = u"PAK文件(*.PAK)|*.PAK|所有文件(*.*)|*.*||";
// The file picker of the Unpack command (the archive to unpack)
inline constexpr char16_t kUnpackFileFilter[] = u"pak文件(*.pak)|*.pak|所有文件(*.*)|*.*||";
// The Unpack command could not start its worker thread
inline constexpr char16_t kUnpackNotStarted[] = u"无法启动解包线程，没有解包任何文件。";
// The dialog's status (control 1012) after an unpack that did not wholly succeed: the
// headline of its completion message, with the counts. "解包完成！" stays for a clean run.
inline constexpr char16_t kUnpackUnusableStatus[] = u"解包失败，没有写出任何文件。";
inline constexpr char16_t kUnpackStoppedStatus[] = u"解包已中止：写出了 %1 个文件（共 %2 个）。";
inline constexpr char16_t kUnpackFailedStatus[] = u"解包结束，但有 %1 个条目失败。";
inline constexpr char16_t kUnpackWarnedStatus[] = u"解包完成，但有 %1 个警告。";
inline constexpr char16_t kStatusFailedCount[] = u"%1 个条目失败。"; // a further line
inline constexpr char16_t kStatusWarnedCount[] = u"%1 个警告。";     // a further line
// The dialog's Pack command
inline constexpr char16_t kPackStatusCounting[] = u"打包中：\r\n正在统计文件……";
inline constexpr char16_t kPackStatusProgress[] = u"打包中：%1 / %2 个文件\r\n正在处理文件：  %3"; // done, total, name
inline constexpr char16_t kPackNotStarted[] = u"无法启动打包线程，没有生成新的包。";
inline constexpr char16_t kPackOverlapsUnpack[] =
    u"要打包的文件夹与正在解包的输出文件夹重叠（在其中或包含它），现在打包会得到不完整的包。"
    u"请等解包结束后再打包。\n正在解包到：%1\n要打包的文件夹：%2"; // %1 = the unpack's output folder
// corvidpak diff
inline constexpr char16_t kCliDiffHelp[] =
    u"比较两个包或文件夹（文件夹的内容如同打包后位于 MEDIA/ 下）：每行一个新增（A）、删除（D）或改动（M）的路径";
inline constexpr char16_t kCliDiffSideHelp[] = u"数据文件（.PAK）或文件夹的路径";
inline constexpr char16_t kCliDiffJsonHelp[] =
    u"输出一个 JSON 对象：{\"added\":[...],\"removed\":[...],\"changed\":[...]}";
inline constexpr char16_t kDiffCounts[] = u"新增 %1 个，删除 %2 个，改动 %3 个。"; // added, removed, changed
inline constexpr char16_t kReasonCannotStartCompareThread[] = u"无法启动比较线程";
// Desktop entry and version information
inline constexpr char16_t kProductName[] = u"Corvid 资源包工具";
inline constexpr char16_t kCompanyName[] = u"Corvid 开发组";
inline constexpr char16_t kLegalCopyright[] = u"版权所有 (C) Corvid 开发组";

} // namespace corvid::text
