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
        <source>Virtual printer, high speed</source>
        <translation>虚拟打印机，高速</translation>
    </message>
    <message>
        <source>Job history</source>
        <translation>作业记录</translation>
    </message>
</context>
</TS>
