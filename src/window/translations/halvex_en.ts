<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="zh_CN">
<context>
    <name>Halvex</name>
    <message>
        <source>关于 Halvex(&amp;A)...</source>
        <extracomment>The window's context menu item that opens the About box.</extracomment>
        <translation>&amp;About Halvex...</translation>
    </message>
    <message>
        <source>关于 Halvex</source>
        <extracomment>The About box's title.</extracomment>
        <translation>About Halvex</translation>
    </message>
    <message>
        <source>请选择正确图象模式!
</source>
        <extracomment>Shown when the file's resolution gives no pass count.</extracomment>
        <translation>Please choose the correct image mode!
</translation>
    </message>
    <message>
        <source>数据中断，请检查USB电缆是否连接良好,并等待打印恢复.
Data interrupt, please check the USB cable and Wait until print recovery.</source>
        <extracomment>A Chinese line and an English line: the English line alone.</extracomment>
        <translation>Data interrupt, please check the USB cable and Wait until print recovery.</translation>
    </message>
    <message>
        <source>查询中断，请检查USB电缆是否连接良好,并等待打印恢复.
Query interrupt, please check the USB cable and Wait until print recovery.</source>
        <extracomment>A Chinese line and an English line: the English line alone.</extracomment>
        <translation>Query interrupt, please check the USB cable and Wait until print recovery.</translation>
    </message>
    <message>
        <source>命令中断，请检查USB电缆是否连接良好,并等待打印恢复.
Command interrupt, please check the USB cable and Wait until print recovery.</source>
        <extracomment>A Chinese line and an English line: the English line alone.</extracomment>
        <translation>Command interrupt, please check the USB cable and Wait until print recovery.</translation>
    </message>
</context>
</TS>
