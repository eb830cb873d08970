// Every text the user sees, in one place. The tool speaks Simplified Chinese; the texts
// marked "fixed" are the tool's historical wording and are kept to the unit.
#pragma once

namespace corvid::text {

// --- fixed ---
inline constexpr char16_t kUnpackStatusPrefix[] = u"解包中：\r\n正在处理文件：  "; // 15 units
inline constexpr char16_t kUnpackFinished[] = u"文件解压完成！\n ";                  // 9 units
inline constexpr char16_t kUnpackDoneStatus[] = u"解包完成！";
inline constexpr char16_t kFileReadFailed[] = u"文件读取失败！\n ";                  // 9 units
inline constexpr char16_t kCompressFailed[] = u"压缩时发生错误！";
inline constexpr char16_t kPackFinished[] = u"新的pak包已经创建！";
inline constexpr char16_t kGreeting[] = u"请按左边的按钮进行解包操作。";
inline constexpr char16_t kChooseOutputFolder[] = u"请设置解压文件存放目录";

// --- ours: failures the historical texts had no words for ---
// Unpack
inline constexpr char16_t kManifestUnreadable[] = u"无法读取清单文件：";    // + path + reason
inline constexpr char16_t kManifestDamaged[] = u"清单文件已损坏：";        // + path + detail
inline constexpr char16_t kRootNameInvalid[] = u"清单中的根目录名无效：";
inline constexpr char16_t kUnpackFinishedWithErrors[] = u"解包结束，但有 %1 个条目失败：\n"; // %1 = count
inline constexpr char16_t kUnpackStopped[] = u"解包已中止。";
inline constexpr char16_t kMoreFailures[] = u"……另有 %1 个失败条目。";
// Per-entry reasons
inline constexpr char16_t kReasonClimbsOut[] = u"名称指向输出文件夹之外，已拒绝";
inline constexpr char16_t kReasonBadName[] = u"名称无法用作路径";
inline constexpr char16_t kReasonRecordOutside[] = u"数据记录超出数据文件范围";
inline constexpr char16_t kReasonBadStream[] = u"数据无法解压";
inline constexpr char16_t kReasonStreamTooLong[] = u"解压后的数据超过声明的大小";
inline constexpr char16_t kReasonCreateFolder[] = u"无法创建文件夹";
inline constexpr char16_t kReasonWriteFile[] = u"无法写入文件";
inline constexpr char16_t kReasonReadData[] = u"无法读取数据文件";

} // namespace corvid::text
