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
    <name>SetPage</name>
    <message>
        <source>必须先打开一号机才能校验！</source>
        <translation>Open unit 1 first to check it!</translation>
    </message>
    <message>
        <source>输入必须为数字!</source>
        <translation>The input must be a number!</translation>
    </message>
    <message>
        <source>常开</source>
        <translation>Normally open</translation>
    </message>
    <message>
        <source>常闭</source>
        <translation>Normally closed</translation>
    </message>
    <message>
        <source>正脉冲</source>
        <translation>Positive pulse</translation>
    </message>
    <message>
        <source>负脉冲</source>
        <translation>Negative pulse</translation>
    </message>
    <message>
        <source>机器信息</source>
        <translation>Device information</translation>
    </message>
    <message>
        <source>发送</source>
        <translation>Send</translation>
    </message>
    <message>
        <source>读取设置</source>
        <translation>Read settings</translation>
    </message>
    <message>
        <source>保存参数</source>
        <translation>Save parameters</translation>
    </message>
    <message>
        <source>基本参数</source>
        <translation>Basic parameters</translation>
    </message>
    <message>
        <source>最近最远距离</source>
        <translation>Minimum and maximum distance</translation>
    </message>
    <message>
        <source>平均数</source>
        <translation>Averaging count</translation>
    </message>
    <message>
        <source>波特率</source>
        <translation>Baud rate</translation>
    </message>
    <message>
        <source>可编程参数</source>
        <translation>Programmable parameters</translation>
    </message>
    <message>
        <source>设置距离区间</source>
        <translation>Set distance range</translation>
    </message>
    <message>
        <source>(DO1/2)触发方式</source>
        <translation>(DO1/2) trigger mode</translation>
    </message>
    <message>
        <source>脉冲时间</source>
        <translation>Pulse time</translation>
    </message>
    <message>
        <source>必须选择正确的波特率!</source>
        <translation>Choose a valid baud rate!</translation>
    </message>
    <message>
        <source>必须选择触发方式!</source>
        <translation>Choose a trigger mode!</translation>
    </message>
    <message>
        <source>触发时长为10~2000MS!</source>
        <translation>The trigger duration must be 10 to 2000 ms!</translation>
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
    <name>TLaserDecode</name>
    <message>
        <source>解析数据文件...</source>
        <translation>Decoding the data file...</translation>
    </message>
</context>
<context>
    <name>TSetPortForm</name>
    <message>
        <source>波特率输入有误!</source>
        <translation>Invalid baud rate!</translation>
    </message>
    <message>
        <source>串口输入有误!</source>
        <translation>Invalid serial port!</translation>
    </message>
    <message>
        <source>自动检测没发现串口,请确认串口是否插入</source>
        <translation>No serial port was found; make sure the serial port is plugged in</translation>
    </message>
    <message>
        <source>串口设置窗口</source>
        <translation>Port settings</translation>
    </message>
    <message>
        <source>选择串口     </source>
        <translation>Select port     </translation>
    </message>
    <message>
        <source>波特率    </source>
        <translation>Baud rate    </translation>
    </message>
    <message>
        <source>确认</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>显示波特率(&amp;S)</source>
        <translation>Show baud rate(&amp;S)</translation>
    </message>
    <message>
        <source>自动检测没有权限，修改权限步骤:</source>
        <translation>The port search has no permission. To change the permission:</translation>
    </message>
    <message>
        <source>1:鼠标移动到程序点击右键</source>
        <translation>1: Right-click the program</translation>
    </message>
    <message>
        <source>2:在兼容性页面选择&quot;以管理员身份运行此程序&quot;</source>
        <translation>2: On the Compatibility page, select &quot;Run this program as an administrator&quot;</translation>
    </message>
    <message>
        <source>3:重新运行程序即可</source>
        <translation>3: Run the program again</translation>
    </message>
    <message>
        <source>Linux: 请将当前用户加入串口设备所属的组(通常为 dialout)，然后重新登录</source>
        <translation>Linux: add the current user to the group of the serial devices (usually dialout), then log in again</translation>
    </message>
</context>
<context>
    <name>TfrmDecode</name>
    <message>
        <source>澄岳激光数据解析工具</source>
        <translation>澄岳 laser data analysis tool</translation>
    </message>
    <message>
        <source>3字节解析</source>
        <translation>Decode 3 bytes</translation>
    </message>
    <message>
        <source>4字节解析</source>
        <translation>Decode 4 bytes</translation>
    </message>
    <message>
        <source>显示源码</source>
        <translation>Show source</translation>
    </message>
    <message>
        <source>校验函数</source>
        <translation>Check functions</translation>
    </message>
    <message>
        <source>cbit[n]: 字节n中1的个数</source>
        <translation>cbit[n]: number of 1 bits in byte n</translation>
    </message>
    <message>
        <source>3字节校验: B,C中1的个数之和的低3位</source>
        <translation>3-byte check: the low 3 bits of the number of 1 bits in B and C</translation>
    </message>
    <message>
        <source>4字节校验: B,C,D中1的个数之和的低3位</source>
        <translation>4-byte check: the low 3 bits of the number of 1 bits in B, C and D</translation>
    </message>
    <message>
        <source>3字节距离数据解析</source>
        <translation>Decodes a 3-byte distance frame</translation>
    </message>
    <message>
        <source>buf: 指向一帧数据，依次为A,B,C三个字节</source>
        <translation>buf: points to one frame, the three bytes A, B, C in order</translation>
    </message>
    <message>
        <source>A6,A5,A4为校验位，A0,B6...B0,C6...C0为距离</source>
        <translation>A6,A5,A4 are the check bits, A0,B6...B0,C6...C0 the distance</translation>
    </message>
    <message>
        <source>返回: 距离值(cm)，校验错误返回-1</source>
        <translation>Returns: the distance (cm), -1 on a checksum error</translation>
    </message>
    <message>
        <source>距离: A0,B6...B0,C6...C0</source>
        <translation>Distance: A0,B6...B0,C6...C0</translation>
    </message>
    <message>
        <source>4字节距离角度数据解析</source>
        <translation>Decodes a 4-byte distance and angle frame</translation>
    </message>
    <message>
        <source>buf: 指向一帧数据，依次为A,B,C,D四个字节</source>
        <translation>buf: points to one frame, the four bytes A, B, C, D in order</translation>
    </message>
    <message>
        <source>A6,A5,A4为校验位，A3...A0,B6...B0,C6为距离</source>
        <translation>A6,A5,A4 are the check bits, A3...A0,B6...B0,C6 the distance</translation>
    </message>
    <message>
        <source>C5...C0,D6...D0为角度</source>
        <translation>C5...C0,D6...D0 are the angle</translation>
    </message>
    <message>
        <source>距离(cm)</source>
        <translation>distance (cm)</translation>
    </message>
    <message>
        <source>角度(1/16度)</source>
        <translation>angle (1/16 degree)</translation>
    </message>
    <message>
        <source>校验错误</source>
        <translation>checksum error</translation>
    </message>
    <message>
        <source>距离: A3...A0,B6...B0,C6</source>
        <translation>Distance: A3...A0,B6...B0,C6</translation>
    </message>
    <message>
        <source>角度: C5...C0,D6...D0</source>
        <translation>Angle: C5...C0,D6...D0</translation>
    </message>
    <message>
        <source>三个字节用空格隔开</source>
        <translation>Type three bytes separated by spaces</translation>
    </message>
    <message>
        <source>四个字节用空格隔开</source>
        <translation>Type four bytes separated by spaces</translation>
    </message>
    <message>
        <source>6.2.2.1 每个距离测试数据包有3个字节(依次标号为A，B，C)，前面2个字节高位为0，最 后一个字节高位为1，标示此数据包的结束。
每个字节分别有8位，分别对应7,6，… 1,0。每个数据包中：A7，B7为0，C7为1。有效数据共21位。
6.2.2.2 A6，A5,A4校验位，具体算法见校验算法。每个数据包只有 3*7 = 21位有效数据，
A6，A5,A4校验位，A3为0，A2,A1为激光器编号(0~2)，KLB-10始终为0。A0， B6,...B0,C6...C0为距离，范围0~32767cm。</source>
        <translation>6.2.2.1 Each distance frame has 3 bytes (labelled A, B, C in order). The top bit of the first 2 bytes is 0, the top bit of the last byte is 1 and marks the end of the frame.
Each byte has 8 bits, numbered 7, 6, … 1, 0. In every frame A7 and B7 are 0 and C7 is 1. A frame holds 21 data bits.
6.2.2.2 A6, A5, A4 are the check bits; the check algorithm gives their calculation. A frame has only 3*7 = 21 data bits:
A6, A5, A4 are the check bits, A3 is 0, A2, A1 are the laser number (0 to 2), always 0 on the KLB-10. A0, B6...B0, C6...C0 are the distance, 0 to 32767 cm.</translation>
    </message>
    <message>
        <source>A B C分别为:%1,%2,%3</source>
        <translation>A B C are: %1,%2,%3</translation>
    </message>
    <message>
        <source>A7,B7必须为0，C7必须为1</source>
        <translation>A7 and B7 must be 0, C7 must be 1</translation>
    </message>
    <message>
        <source>原始校验 A6A5A4:%1 = %2</source>
        <translation>Received check A6A5A4: %1 = %2</translation>
    </message>
    <message>
        <source>计算校验:%1 与原始校验不一致</source>
        <translation>Computed check: %1, does not match the received check</translation>
    </message>
    <message>
        <source>计算校验:%1 与原始校验一致</source>
        <translation>Computed check: %1, matches the received check</translation>
    </message>
    <message>
        <source>距离A0B6..B0C6..C0:%1</source>
        <translation>Distance A0B6..B0C6..C0: %1</translation>
    </message>
    <message>
        <source>解析距离:%1</source>
        <translation>Decoded distance: %1</translation>
    </message>
    <message>
        <source>10.1.2.1每个距离测试数据包有4个字节(依次标号为A，B，C，D)，前面ABC字节高位为0，D字节高位为1，
A6,A5,A4校验位，A3，A2,A1,A0，B6,...B0,C6为距离，共12位，范围0~4000cm。
C5...C0,D6,...D0共13位，为角度值，范围0~5759，角度精度为十六分之一度。</source>
        <translation>10.1.2.1 Each distance frame has 4 bytes (labelled A, B, C, D in order). The top bit of bytes A, B, C is 0, the top bit of byte D is 1.
A6, A5, A4 are the check bits; A3, A2, A1, A0, B6...B0, C6 are the distance, 12 bits, 0 to 4000 cm.
C5...C0, D6...D0 are the angle, 13 bits, 0 to 5759, in steps of 1/16 degree.</translation>
    </message>
    <message>
        <source>A B C D 分别为:%1,%2,%3,%4</source>
        <translation>A B C D are: %1,%2,%3,%4</translation>
    </message>
    <message>
        <source>A7,B7,C7必须为0，D7必须为1</source>
        <translation>A7, B7 and C7 must be 0, D7 must be 1</translation>
    </message>
    <message>
        <source>距离A3，A2,A1,A0，B6,...B0,C6:%1</source>
        <translation>Distance A3,A2,A1,A0,B6,...B0,C6: %1</translation>
    </message>
    <message>
        <source>角度 C5...C0,D6,...D0:%1</source>
        <translation>Angle C5...C0,D6,...D0: %1</translation>
    </message>
    <message>
        <source>解析距离:%1 角度 %2</source>
        <translation>Decoded distance: %1, angle: %2</translation>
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
    <name>klb::TYbCommDevice</name>
    <message>
        <source>串口 %1 不存在</source>
        <translation>Serial port %1 does not exist</translation>
    </message>
    <message>
        <source>无法打开串口 %1 (%2): %3</source>
        <translation>Cannot open serial port %1 (%2): %3</translation>
    </message>
    <message>
        <source>无法设置串口 %1: %2</source>
        <translation>Cannot set up serial port %1: %2</translation>
    </message>
    <message>
        <source>串口设置</source>
        <translation>Port settings</translation>
    </message>
    <message>
        <source>串口</source>
        <translation>Serial port</translation>
    </message>
    <message>
        <source>波特率</source>
        <translation>Baud rate</translation>
    </message>
    <message>
        <source>无 (None)</source>
        <translation>None</translation>
    </message>
    <message>
        <source>奇 (Odd)</source>
        <translation>Odd</translation>
    </message>
    <message>
        <source>偶 (Even)</source>
        <translation>Even</translation>
    </message>
    <message>
        <source>标记 (Mark)</source>
        <translation>Mark</translation>
    </message>
    <message>
        <source>空格 (Space)</source>
        <translation>Space</translation>
    </message>
    <message>
        <source>校验位</source>
        <translation>Parity</translation>
    </message>
    <message>
        <source>数据位</source>
        <translation>Data bits</translation>
    </message>
    <message>
        <source>停止位</source>
        <translation>Stop bits</translation>
    </message>
    <message>
        <source>流控</source>
        <translation>Flow control</translation>
    </message>
    <message>
        <source>接收缓冲 (包)</source>
        <translation>Receive buffer (packages)</translation>
    </message>
    <message>
        <source>发送缓冲 (包)</source>
        <translation>Send buffer (packages)</translation>
    </message>
    <message>
        <source>与本窗口共用串口的 ISP 下载工具的窗口标题（须完全相同）；留空则不共用</source>
        <translation>Caption of the ISP tool window that shares the serial port with this window (must match exactly); leave empty to share nothing</translation>
    </message>
    <message>
        <source>ISP 工具窗口标题</source>
        <translation>ISP tool window caption</translation>
    </message>
</context>
</TS>
