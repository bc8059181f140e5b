<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="zh_CN">
<context>
    <name>History</name>
    <message>
        <source>文件不存在！</source>
        <translation>The file does not exist!</translation>
    </message>
    <message>
        <source>文件打开失败！</source>
        <translation>The file cannot be opened!</translation>
    </message>
    <message>
        <source>申请内存失败，不能打开文件！</source>
        <translation>Not enough memory: the file cannot be opened!</translation>
    </message>
    <message>
        <source>文件打开失败！
只能读写普通文件，不能使用管道或设备。</source>
        <translation>The file cannot be opened!
Only regular files can be read and written, not pipes or devices.</translation>
    </message>
    <message>
        <source>申请内存错误，请退出程序!</source>
        <translation>Not enough memory. Please quit the program!</translation>
    </message>
    <message>
        <source>文件无数据！</source>
        <translation>The file holds no data!</translation>
    </message>
    <message>
        <source>内存申请失败，请重新启动电脑再试一试！</source>
        <translation>Not enough memory. Please restart the computer and try again!</translation>
    </message>
    <message>
        <source>激光压缩数据文件 (*.Zip)|*.Zip|激光数据文件 (*.000)|*.000</source>
        <translation>Laser data archives (*.Zip)|*.Zip|Laser data files (*.000)|*.000</translation>
    </message>
    <message>
        <source>激光数据文件 (*.Zip)|*.Zip</source>
        <translation>Laser data files (*.Zip)|*.Zip</translation>
    </message>
    <message>
        <source>%1 已经存在！</source>
        <translation>%1 already exists!</translation>
    </message>
</context>
<context>
    <name>IniFile</name>
    <message>
        <source>不是普通文件，设置只能存放在普通文件中</source>
        <translation>Not a regular file; settings can only be kept in a regular file</translation>
    </message>
    <message>
        <source>文件大于 %1 MB，不是设置文件</source>
        <translation>The file is larger than %1 MB; it is not a settings file</translation>
    </message>
</context>
<context>
    <name>Progress</name>
    <message>
        <source>解析数据文件...</source>
        <translation>Decoding the data file...</translation>
    </message>
</context>
<context>
    <name>SettingsLocation</name>
    <message>
        <source>找不到个人设置文件夹：没有主文件夹（HOME）</source>
        <translation>The personal settings folder cannot be found: there is no home folder (HOME)</translation>
    </message>
    <message>
        <source>个人设置文件夹无法创建：</source>
        <translation>The personal settings folder cannot be created: </translation>
    </message>
</context>
<context>
    <name>TLogFile</name>
    <message>
        <source>磁盘已满</source>
        <translation>The disk is full</translation>
    </message>
    <message>
        <source>没有可用的文件名</source>
        <translation>No file name is free</translation>
    </message>
    <message>
        <source>时间索引没有保存：
%1
原因：%2</source>
        <translation>The time index was not saved:
%1
Reason: %2</translation>
    </message>
    <message>
        <source>数据分段没有加入压缩包，数据保留在文件：
%1
压缩包：%2
原因：%3</source>
        <translation>The data segment was not added to the archive; the data stays in the file:
%1
Archive: %2
Reason: %3</translation>
    </message>
    <message>
        <source>时间索引没有加入压缩包，保留在文件：
%1
压缩包：%2
原因：%3</source>
        <translation>The time index was not added to the archive; it stays in the file:
%1
Archive: %2
Reason: %3</translation>
    </message>
    <message>
        <source>文本文件没有加入压缩包，保留在文件：
%1
压缩包：%2
原因：%3</source>
        <translation>The text file was not added to the archive; it stays in the file:
%1
Archive: %2
Reason: %3</translation>
    </message>
    <message>
        <source>记录数据写入失败，部分数据没有保存！
文件：%1
原因：%2</source>
        <translation>Writing the recording failed; some data was not saved!
File: %1
Reason: %2</translation>
    </message>
</context>
<context>
    <name>TUpgradeEngine</name>
    <message>
        <source>发送队列已满，数据块未能发出，传感器将报告校验错误</source>
        <translation>The send queue is full: a data block was not sent, and the sensor will report a checksum error</translation>
    </message>
    <message>
        <source>传输中断：串口已关闭，还有 %1 字节未发出</source>
        <translation>Transfer interrupted: the port was closed with %1 bytes not sent</translation>
    </message>
    <message>
        <source>收到升级请求</source>
        <translation>Upgrade request received</translation>
    </message>
    <message>
        <source>应答文件信息请求</source>
        <translation>Answered the file information request</translation>
    </message>
    <message>
        <source>开始传输文件，请不要退出程序</source>
        <translation>File transfer started. Do not quit the program</translation>
    </message>
    <message>
        <source>开始升级，请不要断电,并耐心等待...</source>
        <translation>Upgrade started. Do not switch off the power, and please wait...</translation>
    </message>
    <message>
        <source>校验错误，请重新断电测试</source>
        <translation>Checksum error. Please power the sensor off and on, and try again</translation>
    </message>
    <message>
        <source>升级完成!</source>
        <translation>Upgrade complete!</translation>
    </message>
    <message>
        <source>打开串口</source>
        <translation>Open port</translation>
    </message>
    <message>
        <source>串口关闭</source>
        <translation>Port closed</translation>
    </message>
    <message>
        <source>请先选择文件!</source>
        <translation>Please select a file first!</translation>
    </message>
    <message>
        <source>文件不存在!</source>
        <translation>The file does not exist!</translation>
    </message>
    <message>
        <source>文件打开失败!</source>
        <translation>The file cannot be opened!</translation>
    </message>
    <message>
        <source>文件太大!</source>
        <translation>The file is too large!</translation>
    </message>
    <message>
        <source>传输文件完成</source>
        <translation>File transfer complete</translation>
    </message>
</context>
<context>
    <name>TextExport</name>
    <message>
        <source>没有可导出的数据</source>
        <translation>There is no data to export</translation>
    </message>
    <message>
        <source>无法创建文件：%1
原因：不是普通文件，只能导出到普通文件</source>
        <translation>Cannot create the file: %1
Reason: not a regular file; exports can only go to regular files</translation>
    </message>
    <message>
        <source>无法创建文件：%1
原因：%2</source>
        <translation>Cannot create the file: %1
Reason: %2</translation>
    </message>
    <message>
        <source>写入文件失败：%1
原因：%2</source>
        <translation>Writing the file failed: %1
Reason: %2</translation>
    </message>
</context>
<context>
    <name>TfrmFileProcess</name>
    <message>
        <source>正在加载文件，请耐心等待...</source>
        <translation>Loading the file, please wait...</translation>
    </message>
    <message>
        <source>  共耗时 :%1.%2 秒</source>
        <translation>  Elapsed: %1.%2 s</translation>
    </message>
</context>
<context>
    <name>TfrmIAP</name>
    <message>
        <source>IAP（串口）升级工具  (澄岳光电有限公司)</source>
        <translation>IAP (serial port) firmware upgrade tool  (澄岳光电有限公司)</translation>
    </message>
    <message>
        <source>选择升级文件</source>
        <translation>Select firmware file</translation>
    </message>
    <message>
        <source>历史</source>
        <translation>History</translation>
    </message>
    <message>
        <source>清空列表</source>
        <translation>Clear list</translation>
    </message>
    <message>
        <source>根据ID自动选择   </source>
        <translation>Select by ID automatically   </translation>
    </message>
    <message>
        <source>升级能量曲线数据   </source>
        <translation>Upgrade energy curve data   </translation>
    </message>
    <message>
        <source>串口</source>
        <translation>Serial port</translation>
    </message>
    <message>
        <source>打开串口</source>
        <translation>Open port</translation>
    </message>
    <message>
        <source>串口设置</source>
        <translation>Port settings</translation>
    </message>
    <message>
        <source>调试信息框</source>
        <translation>Debug messages</translation>
    </message>
    <message>
        <source>升级进度条</source>
        <translation>Upgrade progress</translation>
    </message>
    <message>
        <source>升级步骤：</source>
        <translation>Upgrade steps:</translation>
    </message>
    <message>
        <source>1）连接好连接线</source>
        <translation>1) Connect the cable.</translation>
    </message>
    <message>
        <source>2）串口升级必须先选择正确的串口号，波特率为115200</source>
        <translation>2) For an upgrade over a serial port, first select the right port; the baud rate is 115200.</translation>
    </message>
    <message>
        <source>3）CAN的波特率为50K</source>
        <translation>3) Over CAN the baud rate is 50K.</translation>
    </message>
    <message>
        <source>4）选择正确的升级文件，程序文件为.bin,</source>
        <translation>4) Select the right upgrade file: program files are .bin,</translation>
    </message>
    <message>
        <source>曲线文件为.dat,在标定数据页面双击响应的机器码即可。</source>
        <translation>curve files are .dat (double-click the device code on the calibration data page).</translation>
    </message>
    <message>
        <source>5）机器上电</source>
        <translation>5) Power the device on.</translation>
    </message>
    <message>
        <source>常见问题：</source>
        <translation>Common problems:</translation>
    </message>
    <message>
        <source>1）上电没有反应</source>
        <translation>1) Nothing happens at power-on</translation>
    </message>
    <message>
        <source>      请 检查连接线，并确认机器是否烧录引导程序。</source>
        <translation>      Check the cable, and that the device&apos;s boot loader has been programmed.</translation>
    </message>
    <message>
        <source>关闭串口</source>
        <translation>Close port</translation>
    </message>
    <message>
        <source>串口:%1, %2</source>
        <translation>Port:%1, %2</translation>
    </message>
    <message>
        <source>串口关闭:%1, %2</source>
        <translation>Port closed:%1, %2</translation>
    </message>
    <message>
        <source>串口设备已断开</source>
        <translation>The serial device was disconnected</translation>
    </message>
    <message>
        <source>串口:%1</source>
        <translation>Port:%1</translation>
    </message>
    <message>
        <source>串口关闭</source>
        <translation>Port closed</translation>
    </message>
</context>
<context>
    <name>TimeIndex</name>
    <message>
        <source>时间索引损坏，已忽略</source>
        <translation>time index damaged, ignored</translation>
    </message>
</context>
<context>
    <name>ZipArchive</name>
    <message>
        <source>无法打开压缩包：</source>
        <translation>Cannot open the archive: </translation>
    </message>
    <message>
        <source>无法读取压缩包：</source>
        <translation>Cannot read the archive: </translation>
    </message>
    <message>
        <source>申请内存失败</source>
        <translation>Not enough memory</translation>
    </message>
    <message>
        <source>读取文件失败：</source>
        <translation>Reading the file failed: </translation>
    </message>
    <message>
        <source>读取文件失败：文件在压缩时改变了大小</source>
        <translation>Reading the file failed: the file changed its size while it was being compressed</translation>
    </message>
    <message>
        <source>无法打开文件：</source>
        <translation>Cannot open the file: </translation>
    </message>
    <message>
        <source>无法读取文件：</source>
        <translation>Cannot read the file: </translation>
    </message>
    <message>
        <source>无法打开压缩包（已损坏或不可写）</source>
        <translation>Cannot open the archive (damaged or not writable)</translation>
    </message>
    <message>
        <source>无法创建压缩包</source>
        <translation>Cannot create the archive</translation>
    </message>
    <message>
        <source>无法在压缩包中建立条目</source>
        <translation>Cannot create an entry in the archive</translation>
    </message>
    <message>
        <source>写入压缩包失败</source>
        <translation>Writing the archive failed</translation>
    </message>
    <message>
        <source>压缩文件不存在：</source>
        <translation>The archive does not exist: </translation>
    </message>
    <message>
        <source>不是文件：</source>
        <translation>Not a file: </translation>
    </message>
    <message>
        <source>不是普通文件，只能读取普通文件：</source>
        <translation>Not a regular file; only regular files can be read: </translation>
    </message>
    <message>
        <source>压缩文件无法读取：%1（%2）</source>
        <translation>The archive cannot be read: %1 (%2)</translation>
    </message>
    <message>
        <source>压缩文件已损坏或不是ZIP文件：</source>
        <translation>The archive is damaged or not a ZIP file: </translation>
    </message>
    <message>
        <source>压缩文件已损坏：</source>
        <translation>The archive is damaged: </translation>
    </message>
    <message>
        <source>压缩文件没有打开</source>
        <translation>No archive is open</translation>
    </message>
    <message>
        <source>压缩文件中没有第 %1 个条目：%2</source>
        <translation>The archive has no entry %1: %2</translation>
    </message>
    <message>
        <source>压缩文件中的条目已损坏：</source>
        <translation>An entry of the archive is damaged: </translation>
    </message>
    <message>
        <source>压缩文件中的条目已加密，不能读取：</source>
        <translation>An entry of the archive is encrypted and cannot be read: </translation>
    </message>
    <message>
        <source>压缩文件中的条目的压缩方式不支持：</source>
        <translation>An entry of the archive uses an unsupported compression method: </translation>
    </message>
</context>
</TS>
