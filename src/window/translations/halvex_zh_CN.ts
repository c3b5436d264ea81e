<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN" sourcelanguage="en">
<context>
    <name>Halvex</name>
    <message>
        <source> Quorvane K72 Print manager</source>
        <extracomment>The window's title.</extracomment>
        <translation> Quorvane K72 打印管理器</translation>
    </message>
    <message>
        <source>Open File</source>
        <translation>打开文件</translation>
    </message>
    <message>
        <source>Print</source>
        <translation>打印</translation>
    </message>
    <message>
        <source>Stop</source>
        <translation>停止</translation>
    </message>
    <message>
        <source>UV LED Interval</source>
        <translation>UV 灯间隔</translation>
    </message>
    <message>
        <source>Add White Times</source>
        <translation>加白次数</translation>
    </message>
    <message>
        <source>Eclosion intensity</source>
        <translation>羽化强度</translation>
    </message>
    <message>
        <source>Sharp edges</source>
        <extracomment>The only item of the list beside Eclosion intensity.</extracomment>
        <translation>锐利边缘</translation>
    </message>
    <message>
        <source>Nozzle Check</source>
        <translation>喷嘴检查</translation>
    </message>
    <message>
        <source>Prints pattern that lets you check whether</source>
        <extracomment>Two lines of one sentence.</extracomment>
        <translation>打印测试图案，用于检查</translation>
    </message>
    <message>
        <source>print head nozzles are clogged</source>
        <translation>打印头喷嘴是否堵塞</translation>
    </message>
    <message>
        <source>Device Connect</source>
        <translation>设备连接</translation>
    </message>
    <message>
        <source>USB data interface:</source>
        <translation>USB 数据接口：</translation>
    </message>
    <message>
        <source>Connect</source>
        <translation>连接</translation>
    </message>
    <message>
        <source>DPI:</source>
        <translation>DPI：</translation>
    </message>
    <message>
        <source>Print mode:</source>
        <translation>打印模式：</translation>
    </message>
    <message>
        <source>Width:</source>
        <translation>宽度：</translation>
    </message>
    <message>
        <source>Height:</source>
        <translation>高度：</translation>
    </message>
    <message>
        <source>Print direction:</source>
        <translation>打印方向：</translation>
    </message>
    <message>
        <source>Halvex, Version %1</source>
        <extracomment>%1 is the version number.</extracomment>
        <translation>Halvex，版本 %1</translation>
    </message>
    <message>
        <source>Please connect the USB cable and turn on the machine power.</source>
        <translation>请连接 USB 电缆并打开机器电源。</translation>
    </message>
    <message>
        <source>Please connect the USB cable.</source>
        <translation>请连接 USB 电缆。</translation>
    </message>
    <message>
        <source>Please Open.prn file first.</source>
        <translation>请先打开 .prn 文件。</translation>
    </message>
    <message>
        <source>There has one task not print finished, please close this program and restart to print again!</source>
        <translation>还有一个任务没有打印完成，请关闭本程序并重新启动后再打印！</translation>
    </message>
    <message>
        <source>Wait please until the task is printed!</source>
        <translation>请等待任务打印完成！</translation>
    </message>
    <message>
        <source>UV LED Interval must be a whole number from 0 to 255.</source>
        <translation>UV 灯间隔必须是 0 到 255 之间的整数。</translation>
    </message>
    <message>
        <source>Add White Times must be a whole number from 0 to 255.</source>
        <translation>加白次数必须是 0 到 255 之间的整数。</translation>
    </message>
    <message>
        <source>Rotory print only supply 8PASS</source>
        <translation>旋转打印只支持 8PASS</translation>
    </message>
    <message>
        <source>Image and paper width can not be more than 500mm, Please check paper size setting and regenerate the prn file for printing</source>
        <translation>图像和纸张宽度不能超过 500mm，请检查纸张尺寸设置，并重新生成 prn 文件再打印</translation>
    </message>
    <message>
        <source>Paper width can not be less than 50mm, Please check paper size setting and regenerate the prn file for printing</source>
        <translation>纸张宽度不能小于 50mm，请检查纸张尺寸设置，并重新生成 prn 文件再打印</translation>
    </message>
    <message>
        <source>数据中断，请检查USB电缆是否连接良好,并等待打印恢复.
Data interrupt, please check the USB cable and Wait until print recovery.</source>
        <extracomment>A Chinese line and an English line: the Chinese line alone.</extracomment>
        <translation>数据中断，请检查USB电缆是否连接良好,并等待打印恢复.</translation>
    </message>
    <message>
        <source>查询中断，请检查USB电缆是否连接良好,并等待打印恢复.
Query interrupt, please check the USB cable and Wait until print recovery.</source>
        <extracomment>A Chinese line and an English line: the Chinese line alone.</extracomment>
        <translation>查询中断，请检查USB电缆是否连接良好,并等待打印恢复.</translation>
    </message>
    <message>
        <source>命令中断，请检查USB电缆是否连接良好,并等待打印恢复.
Command interrupt, please check the USB cable and Wait until print recovery.</source>
        <extracomment>A Chinese line and an English line: the Chinese line alone.</extracomment>
        <translation>命令中断，请检查USB电缆是否连接良好,并等待打印恢复.</translation>
    </message>
    <message>
        <source>Virtual printer</source>
        <extracomment>The name of the virtual printer in the device list and the status strip.</extracomment>
        <translation>虚拟打印机</translation>
    </message>
    <message>
        <source>Job history</source>
        <extracomment>The context menu item and the title of its box.</extracomment>
        <translation>作业记录</translation>
    </message>
    <message>
        <source>Connect waits until the job is over</source>
        <translation>作业结束后才能连接</translation>
    </message>
    <message>
        <source>Waiting for the printer…</source>
        <translation>正在等待打印机…</translation>
    </message>
    <message>
        <source>Printing %1</source>
        <extracomment>%1 is the printing file's name.</extracomment>
        <translation>正在打印 %1</translation>
    </message>
    <message>
        <source>Nozzle check…</source>
        <extracomment>While the nozzle check runs.</extracomment>
        <translation>正在进行喷嘴检查…</translation>
    </message>
    <message>
        <source>The printer stopped answering; ending the job…</source>
        <translation>打印机不再应答，正在结束作业…</translation>
    </message>
    <message>
        <source>Stopping the job before quitting…</source>
        <translation>正在停止作业，然后退出…</translation>
    </message>
    <message>
        <source>Nozzle check printed</source>
        <translation>喷嘴检查已打印</translation>
    </message>
    <message>
        <source>Printed %1: %2 bands, %3</source>
        <extracomment>%1 is the file's name, %2 the number of bands printed, %3 the printer's time (m:ss).</extracomment>
        <translation>已打印 %1：%2 个条带，用时 %3</translation>
    </message>
    <message>
        <source>The printer stopped answering; the job was ended</source>
        <translation>打印机不再应答，作业已结束</translation>
    </message>
    <message>
        <source>Nozzle check stopped</source>
        <translation>喷嘴检查已停止</translation>
    </message>
    <message>
        <source>Stopped at band %1</source>
        <extracomment>%1 is the band the job stopped at.</extracomment>
        <translation>停止于第 %1 个条带</translation>
    </message>
    <message>
        <source>Stopped at band %1 of %2</source>
        <extracomment>%1 is the band the job stopped at, %2 the job's bands.</extracomment>
        <translation>停止于第 %1 个条带（共 %2 个）</translation>
    </message>
    <message>
        <source>The printer ended the job at band %1</source>
        <extracomment>%1 is the band.</extracomment>
        <translation>打印机在第 %1 个条带结束了作业</translation>
    </message>
    <message>
        <source>Not printed: %1</source>
        <extracomment>%1 is why: the refusal's message.</extracomment>
        <translation>未打印：%1</translation>
    </message>
    <message>
        <source>The job was interrupted</source>
        <translation>作业被中断</translation>
    </message>
    <message>
        <source>No printer found: connect the USB cable</source>
        <translation>未找到打印机：请连接 USB 电缆</translation>
    </message>
    <message>
        <source>%1, super speed</source>
        <extracomment>%1 is the printer's name; the USB speed it is connected at.</extracomment>
        <translation>%1，超高速</translation>
    </message>
    <message>
        <source>%1, high speed</source>
        <extracomment>%1 is the printer's name; the USB speed it is connected at.</extracomment>
        <translation>%1，高速</translation>
    </message>
    <message>
        <source>%1, full speed only: too slow to print</source>
        <extracomment>%1 is the printer's name; the USB speed it is connected at.</extracomment>
        <translation>%1，仅全速：太慢，无法打印</translation>
    </message>
    <message>
        <source>Next: %1 (after this job)</source>
        <extracomment>%1 is the name of the file opened while a job prints.</extracomment>
        <translation>下一个：%1（本作业之后）</translation>
    </message>
    <message>
        <source>Click for a larger picture</source>
        <extracomment>The tool tip of the loaded file's picture.</extracomment>
        <translation>单击查看大图</translation>
    </message>
    <message>
        <source>waiting for the printer</source>
        <extracomment>In the progress bar, in place of the time left.</extracomment>
        <translation>等待打印机</translation>
    </message>
    <message>
        <source>finishing…</source>
        <extracomment>In the progress bar while the last bands print.</extracomment>
        <translation>即将完成…</translation>
    </message>
    <message>
        <source>estimating…</source>
        <extracomment>In the progress bar until the time left is known.</extracomment>
        <translation>正在估算…</translation>
    </message>
    <message>
        <source>%1 left</source>
        <extracomment>In the progress bar; %1 is the time left (m:ss or h:mm:ss).</extracomment>
        <translation>剩余 %1</translation>
    </message>
    <message>
        <source>A job is printing. Stop it and quit?</source>
        <extracomment>The question when the window is closed during a job.</extracomment>
        <translation>正在打印作业。要停止并退出吗？</translation>
    </message>
    <message>
        <source>Stop and quit</source>
        <extracomment>The question's button that stops the job and quits.</extracomment>
        <translation>停止并退出</translation>
    </message>
    <message>
        <source>Started (UTC)</source>
        <extracomment>A column of the job history.</extracomment>
        <translation>开始时间 (UTC)</translation>
    </message>
    <message>
        <source>Kind</source>
        <extracomment>A column of the job history.</extracomment>
        <translation>类型</translation>
    </message>
    <message>
        <source>Result</source>
        <extracomment>A column of the job history.</extracomment>
        <translation>结果</translation>
    </message>
    <message>
        <source>Printed</source>
        <extracomment>A column of the job history: the bands printed.</extracomment>
        <translation>已打印</translation>
    </message>
    <message>
        <source>Skipped</source>
        <extracomment>A column of the job history: the blank bands skipped.</extracomment>
        <translation>已跳过</translation>
    </message>
    <message>
        <source>Time</source>
        <extracomment>A column of the job history: the printer's time.</extracomment>
        <translation>用时</translation>
    </message>
    <message>
        <source>File</source>
        <extracomment>A column of the job history.</extracomment>
        <translation>文件</translation>
    </message>
    <message>
        <source>print</source>
        <extracomment>A job's kind in the job history.</extracomment>
        <translation>打印</translation>
    </message>
    <message>
        <source>nozzle-check</source>
        <extracomment>A job's kind in the job history.</extracomment>
        <translation>喷嘴检查</translation>
    </message>
    <message>
        <source>completed</source>
        <extracomment>A job's result in the job history.</extracomment>
        <translation>已完成</translation>
    </message>
    <message>
        <source>ended-by-printer</source>
        <extracomment>A job's result in the job history.</extracomment>
        <translation>被打印机结束</translation>
    </message>
    <message>
        <source>stopped</source>
        <extracomment>A job's result in the job history.</extracomment>
        <translation>已停止</translation>
    </message>
    <message>
        <source>refused</source>
        <extracomment>A job's result in the job history.</extracomment>
        <translation>已拒绝</translation>
    </message>
    <message>
        <source>interrupted</source>
        <extracomment>A job's result in the job history.</extracomment>
        <translation>已中断</translation>
    </message>
    <message>
        <source>failed</source>
        <extracomment>A job's result in the job history.</extracomment>
        <translation>失败</translation>
    </message>
    <message>
        <source>No job history is kept (no home folder).</source>
        <translation>不保存作业记录（没有主文件夹）。</translation>
    </message>
    <message>
        <source>No jobs recorded yet (%1)</source>
        <extracomment>%1 is the history file.</extracomment>
        <translation>尚未记录任何作业（%1）</translation>
    </message>
    <message>
        <source>%1 line(s) of %2 are no job record and were left out</source>
        <extracomment>%1 is a number of lines, %2 the history file.</extracomment>
        <translation>%2 中有 %1 行不是作业记录，已略去</translation>
    </message>
    <message>
        <source>ALL Files(*.prn)</source>
        <extracomment>The file dialog's filter: the pattern in the brackets stays as it is.</extracomment>
        <translation>所有文件(*.prn)</translation>
    </message>
    <message>
        <source>unidirectional</source>
        <extracomment>The print direction of the loaded file.</extracomment>
        <translation>单向</translation>
    </message>
    <message>
        <source>bidirectional</source>
        <extracomment>The print direction of the loaded file.</extracomment>
        <translation>双向</translation>
    </message>
    <message>
        <source>The printer stopped answering: its answer did not change for %1 minutes of printer time. The job was ended.</source>
        <extracomment>A message of the core with its numbers as %1, %2, ... in the order the English text has them; the window puts the message's numbers in.</extracomment>
        <translation>打印机停止应答：它的应答在 %1 分钟的打印机时间内没有变化。作业已结束。</translation>
    </message>
    <message>
        <source>The printer stopped answering: its answer did not change for %1 minute of printer time. The job was ended.</source>
        <extracomment>A message of the core with its numbers as %1, %2, ...</extracomment>
        <translation>打印机停止应答：它的应答在 %1 分钟的打印机时间内没有变化。作业已结束。</translation>
    </message>
    <message>
        <source>The printer stopped answering: its answer did not change for %1 seconds of printer time. The job was ended.</source>
        <extracomment>A message of the core with its numbers as %1, %2, ...</extracomment>
        <translation>打印机停止应答：它的应答在 %1 秒的打印机时间内没有变化。作业已结束。</translation>
    </message>
    <message>
        <source>The printer stopped answering: its answer did not change for %1 second of printer time. The job was ended.</source>
        <extracomment>A message of the core with its numbers as %1, %2, ...</extracomment>
        <translation>打印机停止应答：它的应答在 %1 秒的打印机时间内没有变化。作业已结束。</translation>
    </message>
    <message>
        <source>The print file came up short during the print: %1 rows expected, %2 found. The job was ended.</source>
        <extracomment>A message of the core with its numbers as %1, %2, ...</extracomment>
        <translation>打印过程中打印文件的数据不足：应有 %1 行，只找到 %2 行。作业已结束。</translation>
    </message>
    <message>
        <source>The file holds %1 bytes, too few for the %2-byte header of a prn file, Please regenerate the prn file for printing</source>
        <extracomment>A message of the core with its numbers as %1, %2, ...</extracomment>
        <translation>文件只有 %1 字节，不够 prn 文件 %2 字节的文件头，请重新生成 prn 文件再打印</translation>
    </message>
    <message>
        <source>The file's resolution is %1 x %2 dpi; only %3 x %4 dpi files can be printed, Please regenerate the prn file for printing</source>
        <extracomment>A message of the core with its numbers as %1, %2, ...</extracomment>
        <translation>文件的分辨率是 %1 x %2 dpi；只能打印 %3 x %4 dpi 的文件，请重新生成 prn 文件再打印</translation>
    </message>
    <message>
        <source>The file has %1 bits per dot; only files with %2 bits per dot can be printed, Please regenerate the prn file for printing</source>
        <extracomment>A message of the core with its numbers as %1, %2, ...</extracomment>
        <translation>文件每个点 %1 位；只能打印每个点 %2 位的文件，请重新生成 prn 文件再打印</translation>
    </message>
    <message>
        <source>The file's print direction is %1; only %2 (unidirectional) and %3 (bidirectional) can be printed, Please regenerate the prn file for printing</source>
        <extracomment>A message of the core with its numbers as %1, %2, ...</extracomment>
        <translation>文件的打印方向是 %1；只能打印 %2（单向）和 %3（双向），请重新生成 prn 文件再打印</translation>
    </message>
    <message>
        <source>The file's print mode is %1; only print modes %2 to %3 can be printed, Please regenerate the prn file for printing</source>
        <extracomment>A message of the core with its numbers as %1, %2, ...</extracomment>
        <translation>文件的打印模式是 %1；只能打印模式 %2 到 %3 的文件，请重新生成 prn 文件再打印</translation>
    </message>
    <message>
        <source>The file is incomplete: its header announces %1 rows, the file holds %2, Please regenerate the prn file for printing</source>
        <extracomment>A message of the core with its numbers as %1, %2, ...</extracomment>
        <translation>文件不完整：文件头写明 %1 行，文件只有 %2 行，请重新生成 prn 文件再打印</translation>
    </message>
    <message>
        <source>The pass geometry does not fit the band buffers: BandRows %1 is outside %2 to %3, the rows of a band channel. The job is not started.</source>
        <extracomment>A message of the core with its numbers as %1, %2, ...</extracomment>
        <translation>打印道的几何参数超出条带缓冲区：BandRows %1 不在 %2 到 %3 之间（条带通道的行数）。作业未开始。</translation>
    </message>
    <message>
        <source>The pass geometry does not fit the band buffers: MaskRows %1 is outside %2 to %3, the rows of a mask table. The job is not started.</source>
        <extracomment>A message of the core with its numbers as %1, %2, ...</extracomment>
        <translation>打印道的几何参数超出条带缓冲区：MaskRows %1 不在 %2 到 %3 之间（遮罩表的行数）。作业未开始。</translation>
    </message>
    <message>
        <source>The pass geometry does not fit the band buffers: MaskRows %1 is more than BandRows %2. The job is not started.</source>
        <extracomment>A message of the core with its numbers as %1, %2, ...</extracomment>
        <translation>打印道的几何参数超出条带缓冲区：MaskRows %1 大于 BandRows %2。作业未开始。</translation>
    </message>
    <message>
        <source>The pass geometry does not fit the band buffers: SplitRow %1 is outside %2 to %3 for image mode %4. The job is not started.</source>
        <extracomment>A message of the core with its numbers as %1, %2, ...</extracomment>
        <translation>打印道的几何参数超出条带缓冲区：图像模式 %4 的 SplitRow %1 不在 %2 到 %3 之间。作业未开始。</translation>
    </message>
    <message>
        <source>The pass geometry does not fit the band buffers: SplitRow %1 minus MaskRows %2 is below %3. The job is not started.</source>
        <extracomment>A message of the core with its numbers as %1, %2, ...</extracomment>
        <translation>打印道的几何参数超出条带缓冲区：SplitRow %1 减 MaskRows %2 小于 %3。作业未开始。</translation>
    </message>
    <message>
        <source>The pass geometry does not fit the band buffers: SplitRow %1 plus MaskRows %2 is more than %3. The job is not started.</source>
        <extracomment>A message of the core with its numbers as %1, %2, ...</extracomment>
        <translation>打印道的几何参数超出条带缓冲区：SplitRow %1 加 MaskRows %2 大于 %3。作业未开始。</translation>
    </message>
    <message>
        <source>The pass geometry does not fit the band buffers: FeedRows %1 is below %2. The job is not started.</source>
        <extracomment>A message of the core with its numbers as %1, %2, ...</extracomment>
        <translation>打印道的几何参数超出条带缓冲区：FeedRows %1 小于 %2。作业未开始。</translation>
    </message>
    <message>
        <source>The pass geometry does not fit the band buffers: KeptRows %1 is below %2. The job is not started.</source>
        <extracomment>A message of the core with its numbers as %1, %2, ...</extracomment>
        <translation>打印道的几何参数超出条带缓冲区：KeptRows %1 小于 %2。作业未开始。</translation>
    </message>
    <message>
        <source>The pass geometry does not fit the band buffers: KeptRows %1 plus FeedRows %2 is more than the %3 rows of the source window. The job is not started.</source>
        <extracomment>A message of the core with its numbers as %1, %2, ...</extracomment>
        <translation>打印道的几何参数超出条带缓冲区：KeptRows %1 加 FeedRows %2 大于源窗口的 %3 行。作业未开始。</translation>
    </message>
    <message>
        <source>The pass geometry does not fit the band buffers: RowBytes %1 is more than the %2 bytes of a band row. The job is not started.</source>
        <extracomment>A message of the core with its numbers as %1, %2, ...</extracomment>
        <translation>打印道的几何参数超出条带缓冲区：RowBytes %1 大于条带行的 %2 字节。作业未开始。</translation>
    </message>
    <message>
        <source>The pass geometry does not fit the band buffers: PixelColumns %1 is more than %2 x RowBytes %3 (only files with %4 bits per dot can be printed). The job is not started.</source>
        <extracomment>A message of the core with its numbers as %1, %2, ...</extracomment>
        <translation>打印道的几何参数超出条带缓冲区：PixelColumns %1 大于 %2 x RowBytes %3（只能打印每个点 %4 位的文件）。作业未开始。</translation>
    </message>
</context>
</TS>
