<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="zh_CN">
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
</TS>
